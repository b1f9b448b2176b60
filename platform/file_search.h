// The system's directory search and attribute query, as DOS offers them
// (interrupt 21h functions 4Eh, 4Fh and 4300h).
//
// Only ordinary files are found: never hidden or system files, directories,
// devices or volume labels. Names match by DOS rules ('*', '?', no regard to
// case) and paths are found whatever the case of their stored names.
#ifndef TARVIK_FILE_SEARCH_H
#define TARVIK_FILE_SEARCH_H

#include "find_record.h" // FindRecord, one per system

enum { ATTR_DIRECTORY = 0x10 };

// What a search or the attribute query answers, on either system. Its type
// is fixed, so that find_record.h may name it before it is defined.
enum FindResult : int {
    FIND_OK = 0,      // a match is in record->name (the attributes are stored)
    FIND_NONE = 1,    // nothing (more) matches; no such folder or path
    FIND_DENIED = 2,  // the folder is there but could not be read: no permission,
                      // and on Linux any other failure (memory, descriptors, I/O)
    FIND_TOO_DEEP = 3 // DOS only: the folder lies so deep that DOS could not
                      // take the pattern, or open the file found next by its
                      // full name
};

// Starts a search for `pattern`, which must stay as it is until the search
// ends: a FindResult, FIND_OK with the first match in record->name. `record`
// starts zeroed and is reused from search to search; find_close releases it.
FindResult find_first(const char *pattern, FindRecord *record);

// The next match of the same search: FIND_OK, FIND_NONE, or FIND_DENIED
// when the folder's listing failed midway, after the matches before it.
FindResult find_next(FindRecord *record);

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
FindResult find_first_in_tree(const char *pattern, const char *name_part, FindRecord *parent,
                              FindRecord *record);

// Once the files of the search in `record`, started by find_first_in_tree,
// are done: the subfolders of its folder that a walk enters, in directory
// order; never hidden ones, '.', '..' or links to folders. DOS lists them
// by the folder's path, `directory` (the directory part of the pattern the
// search began with); Linux gives them from the search's own listing and
// does not read it. FIND_OK with the first one's name in record->name,
// FIND_NONE, or FIND_DENIED when they could not be listed, or the folder
// could not be reached again.
FindResult find_first_folder(const char *directory, FindRecord *record);

// The next subfolder of the same listing, answered as find_first_folder.
FindResult find_next_folder(FindRecord *record);

// Ends the search in `record`, finished or abandoned midway, and releases
// what it holds. Any number of times; the record may then start another.
void find_close(FindRecord *record);

// The directory part of `pattern` as it is stored, into `directory`
// (PATH_CAPACITY bytes): on Linux each component as it is spelled on disk;
// DOS keeps no case, so the pattern's own. `directory` may be `pattern`.
void copy_stored_directory(const char *pattern, char *directory);

#if PATHS_FROM_FILE
// A path read from --files0-from, which is the stored name of one file or
// folder, byte for byte: its folder part ends at its last '/', and no
// wildcard, drive, '\' or double-byte rule applies; no other spelling is
// tried. FIND_OK with a file: its name in record->name, its folder held by
// the record as a search's match is. FIND_OK with *is_folder set for a
// folder: the record holds that folder and names it "." in it, as the
// search of a folder above it would, so that a walk (find_first_in_tree
// with the record as `parent`) begins there. FIND_NONE when no file or
// folder is there, FIND_DENIED when it could not be looked at.
FindResult find_stored_path(const char *path, FindRecord *record, bool *is_folder);
#endif

// FIND_OK with the attribute word stored; FIND_NONE or FIND_DENIED with
// `attributes` left untouched.
FindResult get_file_attributes(const char *path, unsigned short *attributes);

#endif
