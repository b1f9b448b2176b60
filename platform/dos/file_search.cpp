#include "dos_services.h"
#include "file_search.h"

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
