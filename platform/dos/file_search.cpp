#include <string.h>

#include "dos_services.h"
#include "file_search.h"
#include "pathtext.h"

// Attribute bits a search asks for besides ordinary files: none, so hidden
// and system files, directories and volume labels are never found.
enum { ORDINARY_FILES = 0 };

int find_first(const char *pattern, FindRecord *record)
{
    dos_set_transfer_area(record);
    return dos_find_first(pattern, ORDINARY_FILES);
}

int find_next(FindRecord *record)
{
    dos_set_transfer_area(record);
    return dos_find_next();
}

int get_file_attributes(const char *path, unsigned short *attributes)
{
    return dos_get_attributes(path, attributes);
}

enum { FOLDERS = 0x10, DOS_PATH_NOT_FOUND = 3 };

static const char ALL_NAMES[] = "*.*";

// Only folders, and never the two that every folder holds.
static bool is_subfolder(const FindRecord *record)
{
    return (record->attributes & FOLDERS) != 0 && record->name[0] != '.';
}

int find_next_folder(FindRecord *record)
{
    int status;
    do {
        dos_set_transfer_area(record);
        status = dos_find_next();
    } while (status == 0 && !is_subfolder(record));
    return status;
}

int find_first_folder(const char *directory, FindRecord *record)
{
    char pattern[PATH_CAPACITY];
    if (strlen(directory) + sizeof ALL_NAMES > sizeof pattern)
        return DOS_PATH_NOT_FOUND;
    strcpy(pattern, directory);
    strcat(pattern, ALL_NAMES);
    dos_set_transfer_area(record);
    int status = dos_find_first(pattern, FOLDERS);
    if (status == 0 && !is_subfolder(record))
        status = find_next_folder(record);
    return status;
}

void copy_stored_directory(const char *pattern, char *directory)
{
    size_t length = static_cast<size_t>(name_offset(pattern));
    if (directory != pattern)
        memcpy(directory, pattern, length);
    directory[length] = '\0';
}
