// Floppy images kept as a record of each track, its sectors' sizes given as
// size codes (ImageDisk, TeleDisk): the most their records may say.
#ifndef TARVIK_TRACK_RECORDS_H
#define TARVIK_TRACK_RECORDS_H

enum {
    SIZE_CODE_MAX = 6,      // a sector of 128 << 6 = 8,192 bytes
    TRACKS_MAX = 2 * 256    // each cylinder number on both heads
};

#endif
