// One open container of a walk, whatever reads it (libarchive, lhasa, the
// ARJ reader, the FAT image reader), and the two ways the walk uses an entry: testing it as
// a .COM file, or taking it whole as a container inside.
#ifndef TARVIK_CONTAINER_LEVEL_H
#define TARVIK_CONTAINER_LEVEL_H

#include <stddef.h>
#include <stdint.h>

#include "archive_reader.h"
#include "arj_reader.h"
#include "byte_source.h"
#include "entry_decoder.h"
#include "fat_image.h"
#include "lzh_reader.h"
#include "reader_entry.h"
#include "stub_mark.h"
#include "zip_directory.h"

// What a name says a file is (its suffix, in any case).
enum ContainerKind {
    KIND_NONE,
    KIND_ARCHIVE,         // .zip .7z .rar .cab .iso .tar .tgz .taz
    KIND_BUNDLE,          // .gz .bz2 .xz .zst: an archive, or one file compressed
    KIND_DISK,            // .img .ima .vfd .dsk .flp: a FAT image (or an ISO 9660 one)
    KIND_LZH,             // .lzh .lha
    KIND_ARJ,             // .arj
    KIND_SELF_EXTRACTING  // .exe: a container only when an archive is inside
};

enum { LEVEL_NAME_CAPACITY = 1024 };

// level_open's result besides READER_OK and READER_FAILED: an .exe that
// holds no archive.
enum { LEVEL_NOT_ARCHIVE = 2 };

// level_take_entry's result besides the readers': more than `capacity` bytes.
enum { LEVEL_TOO_BIG = 3, LEVEL_NO_MEMORY = -1 };

enum ReaderKind { READ_BY_LIBARCHIVE, READ_BY_LHASA, READ_AS_ARJ, READ_AS_FAT };

struct ContainerLevel {
    ReaderKind reader_kind;
    ByteSource source;
    unsigned char *held;      // a nested container's bytes, owned; nullptr at the top
    size_t held_size;
    size_t inner_length;      // the walk's inner path before this level's entry paths
    bool long_names;          // FAT: VFAT long names
    char single_name[LEVEL_NAME_CAPACITY]; // a bundle's one file: the bundle's name less its suffix
    ArchiveReader archive;
    ZipDirectory zip_directory;   // looked into for ZIP entries libarchive refuses
    EntryDecoder *own_decoder;    // the current entry's, when the room decodes it
    const char *entry_path;       // the current entry's, as the reader gave it
    bool entry_started;           // a block of the current entry has been asked for
    LzhReader lzh;
    ArjReader arj;
    FatWalk fat;
    FatEntry fat_entry;
};

ContainerKind container_kind(const char *name);

// Starts reading `level->source` as the container named `name` (its last
// name component): READER_OK, READER_FAILED (not of its kind, or damaged
// from the start) or LEVEL_NOT_ARCHIVE.
int level_open(ContainerLevel *level, const char *name);

// The next file to look at: READER_OK, READER_END or READER_FAILED. Hidden
// and system files of FAT images are passed over as DOS's search does.
int level_next(ContainerLevel *level, ReaderEntry *entry);

// Tests the current entry as a .COM file. `*result` is READER_FAILED when the
// container broke on the way (the mark is then MARK_UNREADABLE).
StubMark level_test_entry(ContainerLevel *level, const ReaderEntry *entry, int *result);

// The current entry's bytes in a new heap block of its length (freed by the
// caller): READER_OK, READER_ENTRY_FAILED, READER_FAILED, LEVEL_TOO_BIG
// (more than `capacity` bytes) or LEVEL_NO_MEMORY.
int level_take_entry(ContainerLevel *level, const ReaderEntry *entry, size_t capacity,
                     unsigned char **bytes, size_t *length);

void level_close(ContainerLevel *level);

#endif
