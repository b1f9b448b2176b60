// What each container reader (libarchive's, lhasa's, the ARJ and FAT image
// readers, every row of the format table) tells the walk about one entry,
// and the results they all answer with.
#ifndef TARVIK_READER_ENTRY_H
#define TARVIK_READER_ENTRY_H

#include <stdint.h>

enum ReaderResult {
    READER_OK = 0,
    READER_END = 1,           // no more entries, or no more data of this entry
    READER_NO_MEMORY = -1,    // nothing can go on
    READER_ENTRY_FAILED = -2, // this entry cannot be decoded (or held); the next may be
    READER_FAILED = -3,       // the container cannot be read on
    // Only from the open of a row whose names say the file may hold its
    // format: the bytes hold none, and it is no container; nothing to tell.
    READER_NOT_OF_FORMAT = 2
};

struct ReaderEntry {
    const char *path;      // as stored, '/' between folders; valid until the next entry
    uint64_t size;         // the decoded size, when `size_known`
    bool size_known;
    bool encrypted;        // needs a password we do not have
    bool passing_decodes;  // passing over it decodes it whole (in a compressed stream,
                           // a solid archive): it costs its size even when not read
    bool drive_named;      // `path` starts with the drive letter DOS gives the volume
                           // that holds it and a ':' ("C:/DOS/ZAP.COM")
    const char *dos_name;  // nullptr, or the last name component DOS's search knows the
                           // entry by where `path` names it otherwise (a FAT file's 8.3
                           // name beside its long one); valid as long as `path`
    const unsigned char *name_slashes; // nullptr, or which '/' of `path` lie inside one
                                       // name (name_slashes.h); valid as long as `path`
};

#endif
