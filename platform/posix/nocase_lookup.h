// Finding paths whatever the case of their stored names, as DOS does.
//
// Each component is tried as typed, then in lower case, then in upper case,
// and only when none of these exists is the folder read for the first entry,
// in folder order, that is equal to it but for ASCII case. An entry of the
// wrong kind (a file where a folder is needed) is passed over.
#ifndef TARVIK_NOCASE_LOOKUP_H
#define TARVIK_NOCASE_LOOKUP_H

#include "folder_names.h"
#include "system_limits.h"

struct stat;

// A name that DOS would show in a listing: not hidden (it does not begin
// with '.', which also leaves out "." and "..") and holding no separator
// ('\' or ':' as a character of its own): printed, a stored name holding
// one would name another path.
bool is_shown_dos_name(const char *name);

// Whether `name` in the folder open as `folder_fd` is what DOS would find
// as an ordinary file: a regular file or a link to one, with a name DOS
// would show (is_shown_dos_name). KIND_UNKNOWN when it could be one but its
// kind cannot be learned (the attribute query fails for another reason than
// its absence: a link whose target may not be reached, an I/O error): it is
// then reported, never dropped. `type` is readdir's d_type for `name`.
enum FileKind { NOT_ORDINARY, ORDINARY_FILE, KIND_UNKNOWN };
FileKind ordinary_file_kind(int folder_fd, const char *name, unsigned char type);

// Opens the folder that `directory` names (a directory part: "" for the
// current folder, "/" for the root, "a/b/" and the like) with open(2)
// `flags`. When `stored` is not null it receives the directory part as
// spelled on disk (PATH_CAPACITY bytes). A descriptor, or -1 with errno set.
// A directory part found lately by another spelling (by this function or
// by stat_nocase) opens by the spelling found, without a second lookup.
int open_folder_nocase(const char *directory, int flags, char *stored);

// How far a lookup of one name may go: its three spellings only, or on to
// reading the folder for an entry that differs only in case.
enum LookupReach { BY_SPELLING, BY_LISTING_TOO };

// Opens the subfolder `name` of the folder open as `parent_fd` (AT_FDCWD
// for the current one), its stored name into `stored` (NAME_CAPACITY bytes).
// A descriptor, or -1 with errno set.
int open_folder_at_nocase(int parent_fd, const char *name, int flags, char *stored,
                          LookupReach reach);

// Finds the ordinary file `name` in the folder open as `folder_fd` and
// copies its stored name into `stored` (NAME_CAPACITY bytes). 0, or -1 with
// errno set: ENOENT when there is none, EACCES when the folder may not be
// searched or, where it had to be read, not read. A name ending in '.'
// that no stored name holds finds the file named without that dot, as DOS
// reads "NAME." (an empty extension).
int find_file_at_nocase(int folder_fd, const char *name, char *stored, LookupReach reach);

// A file found by another spelling than the one typed, handed by its
// finder (stat_nocase, stat_from_held_names) to the lookup of the same path
// that follows (open_file_folder_nocase), so that the path is not walked
// again: with its folder kept open, or the reading of held names that found
// it, whose folder the lookups keep. The caller owns it; it starts with none.
struct FileFound {
    char typed[PATH_CAPACITY]; // the path as it was looked up, "" for none
    char name[NAME_CAPACITY];  // the file's name as stored
    int folder_fd = -1;        // its folder (O_PATH), the holder's, or -1
    HeldNames names = 0;       // or the names that found it, 0 for none
};

// stat(2) of `path` for a path that does not exist as typed: its lower- and
// upper-case spellings, a folder among them before a file, so that "games"
// beside a folder "Games" is no file of that name; and only when none
// exists, the folder's first entry, in folder order, that differs only in
// case, again a folder before a file. 0, or -1 with errno set. A file found
// so is kept in `found`, when one is given, in place of what it held. A
// folder whose listing gave the entry is kept, with its names: a file system
// that finds names whatever their case never gets so far.
int stat_nocase(const char *path, struct stat *info, FileFound *found = nullptr);

// stat(2) of `path` as stat_nocase would find it, spelling as typed first,
// answered from the names held of a folder that stat_nocase kept: the one
// system call is the stat of the name they give. 0, `found` then as
// stat_nocase leaves it; -1 when they cannot tell (no folder kept for the
// directory part, a name that may be a link among the candidates, nothing
// found) or the name they give is no longer of its kind (renamed since): the
// caller then looks the path up. Names created since may be missed: the
// folder is not looked at again.
int stat_from_held_names(const char *path, struct stat *info, FileFound *found);

// Opens (O_PATH) the folder of the file `path` and finds in it the ordinary
// file that the name part of `path` names, its stored name into
// `stored_name` (NAME_CAPACITY bytes): the folder's descriptor, or -1 with
// errno set. When `found` (or nullptr) holds that very path, the file is
// taken as its finder told it, without a second lookup; either way `found`
// is emptied, unless the path is too long to look up. *lent is set when the
// descriptor is that of a folder the lookups keep: the caller must not
// close it, and it stays open until the next stat_nocase.
int open_file_folder_nocase(const char *path, char *stored_name, FileFound *found, bool *lent);

// Opens the file `path` with open(2) `flags`. -1 with errno set on failure.
int open_nocase(const char *path, int flags);

#endif
