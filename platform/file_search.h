// The system's directory search and attribute query, as DOS offers them
// (interrupt 21h functions 4Eh, 4Fh and 4300h).
//
// Only ordinary files are found: never hidden or system files, directories,
// devices or volume labels. Names match by DOS rules ('*', '?', no regard to
// case) and paths are found whatever the case of their stored names.
#ifndef TARVIK_FILE_SEARCH_H
#define TARVIK_FILE_SEARCH_H

#include "find_record.h" // FindRecord, one per system

enum {
    ATTR_DIRECTORY = 0x10,
    DOS_ACCESS_DENIED = 5,    // the directory exists but may not be read
    // Not a DOS code: DOS says "path not found" for a path over its limit.
    DOS_PATH_TOO_LONG = 0x100
};

// Starts a search for `pattern`, which must stay as it is until the search
// ends. 0 when a first match is in record->name,
// otherwise a nonzero DOS error code (nothing matches, no such directory,
// DOS_ACCESS_DENIED), or in the DOS build DOS_PATH_TOO_LONG when the folder
// lies so deep that DOS could not open the files in it by their full names.
int find_first(const char *pattern, FindRecord *record);

// The next match of the same search: 0, or nonzero when there is none.
int find_next(FindRecord *record);

// Starts a listing of the subfolders of `directory`, a directory part as a
// pattern has it ("" for the current directory, "games/", "c:", "c:/"): the
// folders a search may enter, in directory order; never hidden ones, '.',
// '..' or links to folders. 0 with the first one's name in record->name,
// otherwise a nonzero DOS error code (DOS_ACCESS_DENIED when the folder
// cannot be read).
int find_first_folder(const char *directory, FindRecord *record);

// The next subfolder of the same listing: 0, or nonzero when there is none.
int find_next_folder(FindRecord *record);

// The directory part of `pattern` as it is stored, into `directory`
// (PATH_CAPACITY bytes): on Linux each component as it is spelled on disk;
// DOS keeps no case, so the pattern's own. `directory` may be `pattern`.
void copy_stored_directory(const char *pattern, char *directory);

// 0 with the attribute word stored, or a nonzero DOS error code with
// `attributes` left untouched.
int get_file_attributes(const char *path, unsigned short *attributes);

#endif
