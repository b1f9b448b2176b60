#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "folder_listing.h"
#include "listed_names.h"
#include "nocase_lookup.h"

// Whether a search of subfolders enters `name`: a folder whose name DOS
// would show (never a hidden one, '.' or '..'), and never a link, so that no
// folder is reached twice. One whose kind cannot be learned (the listing
// does not tell, and the attribute query fails) is FOLDER_MAYBE: its open,
// which takes only a folder and follows no link, tells.
enum FolderKind { NOT_ENTERED, ENTERED, FOLDER_MAYBE };
static FolderKind enterable_folder_kind(int folder_fd, const char *name, unsigned char type)
{
    if (!is_shown_dos_name(name))
        return NOT_ENTERED;
    if (type == DT_DIR)
        return ENTERED;
    if (type != DT_UNKNOWN)
        return NOT_ENTERED;
    struct stat info;
    if (fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return S_ISDIR(info.st_mode) ? ENTERED : NOT_ENTERED;
    return errno == ENOENT || errno == ENOTDIR ? NOT_ENTERED : FOLDER_MAYBE;
}

// Notes the subfolder `name` of a walk's folder, for find_next_folder.
static bool note_subfolder(FindRecord *record, const char *name)
{
    size_t length = strlen(name) + 1;
    size_t wanted = record->subfolders_length + length;
    if (wanted > record->subfolders_capacity) {
        size_t capacity = record->subfolders_capacity != 0 ? record->subfolders_capacity : 256;
        while (capacity < wanted)
            capacity *= 2;
        char *grown = static_cast<char *>(realloc(record->subfolders, capacity));
        if (grown == nullptr)
            return false;
        record->subfolders = grown;
        record->subfolders_capacity = capacity;
    }
    memcpy(record->subfolders + record->subfolders_length, name, length);
    record->subfolders_length = wanted;
    return true;
}

bool list_next_match(FindRecord *record)
{
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(record->directory_stream);
        if (entry == nullptr) {
            record->listing_failed = errno != 0;
            record->listed = true;
            return false;
        }
        FolderKind folder = record->in_tree
            ? enterable_folder_kind(record->directory_fd, entry->d_name, entry->d_type)
            : NOT_ENTERED;
        if (folder != NOT_ENTERED && !note_subfolder(record, entry->d_name)) {
            record->listing_failed = true; // no memory: a folder would be lost
            record->listed = true;
            return false;
        }
        if (folder == ENTERED || record->name_pattern == nullptr
            || !is_listed_name(record->name_pattern, entry->d_name))
            continue;
        FileKind kind = ordinary_file_kind(record->directory_fd, entry->d_name, entry->d_type);
        if (kind != NOT_ORDINARY) {
            strcpy(record->name, entry->d_name);
            record->kind_unknown = kind == KIND_UNKNOWN;
            return true;
        }
    }
}
