// Disk images whose own layout lies between their bytes and the disk they
// hold (VM disks, raw CD sectors, floppy preservation formats): the row of
// such a format maps its image onto the plain disk, a view, and hands that
// to what reads disks: the FAT volumes on it, or else an ISO 9660 volume.
#ifndef TARVIK_DISK_VIEW_H
#define TARVIK_DISK_VIEW_H

#include <stdint.h>

#include "byte_source.h"
#include "container_format.h"
#include "partition_table.h"

// A plain disk of `size` bytes read through `read` over `state`, which
// `close` frees (nullptr when it owns nothing).
struct DiskView {
    ViewRead read;
    void (*close)(void *state);
    void *state;
    uint64_t size;
    DiskGeometry geometry;
};

// Opens what the disk of `view` holds, `reader` then set to a row that reads
// it and owns the view: READER_OK, or READER_FAILED (the view closed) when it
// holds nothing the tool reads or no memory is left.
ReaderResult disk_view_open(FormatReader *reader, const DiskView *view,
                            const FormatOpening *opening);

#endif
