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
// `record` starts zeroed and is reused from search to
// search; find_close releases it.
int find_first(const char *pattern, FindRecord *record);

// The next match of the same search: 0, or nonzero when there is none;
// DOS_ACCESS_DENIED when the folder's listing failed midway, after the
// matches before the failure.
int find_next(FindRecord *record);

// Starts a search for `pattern` as find_first does, as one folder of a walk
// over a tree, whose subfolders find_first_folder then gives (on Linux from
// the same listing). `name_part` is the pattern's last `strlen(name_part)`
// bytes, as the walk knows them: a separator it put after a stored name is
// one, whatever byte comes before it. `pattern` may change once the call
// returns; `name_part` must stay as it is until the search ends. `parent` is
// nullptr at the top of the tree; below, it is the search of the folder
// above, whose last find_next_folder gave the subfolder the pattern names,
// and that subfolder is entered only while it still is a folder (never a
// link put in its place): one that has gone or changed kind finds nothing,
// as a vanished file does. Results as find_first's.
int find_first_in_tree(const char *pattern, const char *name_part, FindRecord *parent,
                       FindRecord *record);

// Once the files of the search in `record` (started by find_first_in_tree
// with the same `directory`) are done: the
// subfolders of its folder that a walk enters, in directory order; never
// hidden ones, '.', '..' or links to folders. 0 with the first one's name
// in record->name, otherwise nonzero: DOS_ACCESS_DENIED when they could not
// be listed, or the folder could not be reached again.
int find_first_folder(const char *directory, FindRecord *record);

// The next subfolder of the same listing: 0, or nonzero when there is none
// (DOS_ACCESS_DENIED as for find_first_folder).
int find_next_folder(FindRecord *record);

// Ends the search in `record`, finished or abandoned midway, and releases
// what it holds. Any number of times; the record may then start another.
void find_close(FindRecord *record);

// The directory part of `pattern` as it is stored, into `directory`
// (PATH_CAPACITY bytes): on Linux each component as it is spelled on disk;
// DOS keeps no case, so the pattern's own. `directory` may be `pattern`.
void copy_stored_directory(const char *pattern, char *directory);

// 0 with the attribute word stored, or a nonzero DOS error code with
// `attributes` left untouched.
int get_file_attributes(const char *path, unsigned short *attributes);

#endif
