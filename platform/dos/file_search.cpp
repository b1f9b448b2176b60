#include <string.h>

#include "dos_services.h"
#include "file_search.h"
#include "pathtext.h"

enum {
    // The attribute mask of a search, and the kind of match it keeps:
    // ordinary files, or folders; never hidden or system ones, nor volume
    // labels.
    ORDINARY_FILES = 0,
    FOLDERS = ATTR_DIRECTORY,
    // A character device: DOS finds CON, NUL.COM or C:\GAMES\AUX by any
    // pattern that names it, and reading one waits for the keyboard, the
    // serial port or the printer.
    ATTR_DEVICE = 0x40
};

enum { DOS_PATH_NOT_FOUND = 3, DOS_ACCESS_DENIED = 5 };

// DOS's answer as the search's: every error but a refusal means nothing is
// there to find.
static FindResult find_result(int dos_error)
{
    if (dos_error == 0)
        return FIND_OK;
    return dos_error == DOS_ACCESS_DENIED ? FIND_DENIED : FIND_NONE;
}

bool walk_below_top;
static int search_error; // DOS's answer to the last search call

static const char ALL_NAMES[] = "*.*";
static const char LONGEST_NAME[] = "????????.???";

// The name as DOS prints it: DOSBox's FAT driver gives "NOEXT." for a name
// without an extension.
static void drop_trailing_dot(char *name)
{
    size_t length = strlen(name);
    if (length > 0 && name[length - 1] == '.')
        name[length - 1] = '\0';
}

// DOS's own device names, each ended by a space. A file on disk named so,
// with any extension, is one DOS never opens: its name opens the device,
// and a search of its folder reports it as a file, without the device bit.
static const char DEVICE_NAMES[] = "CON AUX PRN NUL COM1 COM2 COM3 COM4 LPT1 LPT2 LPT3 CLOCK$ ";

static bool names_device(const char *name)
{
    for (const char *device = DEVICE_NAMES; *device != '\0'; ++device) {
        const char *letter = name;
        for (; *device != ' ' && *device == *letter; ++device)
            ++letter;
        if (*device == ' ' && (*letter == '\0' || *letter == '.'))
            return true;
        while (*device != ' ')
            ++device;
    }
    return false;
}

// The first match of `pattern`, or with nullptr the next match of the search
// in `record`, of the `kind` asked for: never a device nor a file named as
// one (DOS looks for devices by a path's last name only), nor '.' or '..' (no
// other 8.3 name begins with a dot, however the driver spells them). Nested
// searches use separate records, so the transfer area is set each time.
static FindResult search(const char *pattern, FindRecord *record, unsigned char kind)
{
    dos_set_transfer_area(record);
    int status = pattern != nullptr ? dos_find_first(pattern, kind) : dos_find_next();
    while (status == 0
           && ((record->attributes & (ATTR_DEVICE | ATTR_DIRECTORY)) != kind
               || record->name[0] == '.'
               || (kind == ORDINARY_FILES && names_device(record->name))))
        status = dos_find_next();
    if (status == 0)
        drop_trailing_dot(record->name);
    search_error = status;
    return find_result(status);
}

// Bytes of a name that shape its path for DOS: separators, dots, wildcards,
// and the blank, which the DOS of DOSBox drops from a path.
static const char PATH_SHAPE[] = "\\/.*? ";

// True when DOS could not take the full name `name` for its length, which
// the call spoils. Only DOS knows its path limit (64 bytes on MS-DOS, 81
// with the drive under DOSBox, a relative path counted with the current
// directory), and it says "path not found" for a path over it, as for a
// folder or a drive that is not there, and under DOSBox for a byte it
// refuses: so DOS is asked to qualify the name with every other byte but
// the drive's made an 'A', and then whether its drive is there.
static bool beyond_path_limit(char *name)
{
    for (char *c = name + (name[1] == ':' ? 2 : 0); *c != '\0'; ++c)
        if (strchr(PATH_SHAPE, *c) == nullptr)
            *c = 'A';
    char qualified[DOS_QUALIFIED_NAME_CAPACITY];
    return dos_qualify_name(name, qualified) == DOS_PATH_NOT_FOUND
        && (name[1] != ':' || dos_drive_exists(name[0] & 0x1F));
}

// The same for the file `name` in the folder of `pattern`.
static bool beyond_path_limit_in(const char *pattern, const char *name)
{
    char full_name[PATH_CAPACITY + sizeof LONGEST_NAME];
    copy_stored_directory(pattern, full_name);
    return beyond_path_limit(strcat(full_name, name));
}

// The pattern of the file search under way, whose folder part stays as it
// is while the search lasts: a walk ends each folder's file search before
// it starts another.
static const char *file_pattern;

// A search of files ends with FIND_TOO_DEEP at the first file that DOS
// could not open by its full name. DOS refuses some shorter names too (the
// DOS of DOSBox reads the second byte 5Ch of a Shift-JIS name as a
// separator), but the folder's longest name it would take then.
static FindResult search_files(const char *pattern, FindRecord *record)
{
    FindResult status = search(pattern, record, ORDINARY_FILES);
    if (status == FIND_OK && beyond_path_limit_in(file_pattern, record->name)
        && beyond_path_limit_in(file_pattern, LONGEST_NAME))
        return FIND_TOO_DEEP;
    return status;
}

// Also FIND_TOO_DEEP at once when the pattern is too long for DOS.
FindResult find_first(const char *pattern, FindRecord *record)
{
    file_pattern = pattern;
    if (beyond_path_limit_in(pattern, pattern + name_offset(pattern)))
        return FIND_TOO_DEEP;
    return search_files(pattern, record);
}

FindResult find_next(FindRecord *record)
{
    return search_files(nullptr, record);
}

// A folder that a walk's listing gave and whose subfolders DOS says "path
// not found" to is one DOS cannot enter (DOSBox refuses some bytes in a
// path, 90h among them), not one that is missing; its files' search said
// nothing, since the refusal may be its typed name part's.
FindResult find_first_folder(const char *directory, FindRecord *record)
{
    char pattern[PATH_CAPACITY + sizeof ALL_NAMES];
    strcat(strcpy(pattern, directory), ALL_NAMES);
    FindResult status = search(pattern, record, FOLDERS);
    return walk_below_top && search_error == DOS_PATH_NOT_FOUND ? FIND_DENIED : status;
}

FindResult find_next_folder(FindRecord *record)
{
    return search(nullptr, record, FOLDERS);
}

void copy_stored_directory(const char *pattern, char *directory)
{
    size_t length = static_cast<size_t>(name_offset(pattern));
    if (directory != pattern)
        memcpy(directory, pattern, length);
    directory[length] = '\0';
}

// A last name '.' or '..' is a folder whatever DOS says: a FAT disk's root
// holds no entries so named, and DOS finds neither there.
FindResult get_file_attributes(const char *path, unsigned short *attributes)
{
    const char *name = path + name_offset(path);
    if (name[0] == '.' && name[1 + (name[1] == '.')] == '\0') {
        *attributes = ATTR_DIRECTORY;
        return FIND_OK;
    }
    return find_result(dos_get_attributes(path, attributes));
}
