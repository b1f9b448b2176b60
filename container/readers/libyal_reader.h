// VM disks through Debian's libraries of the libyal family: VHD (fixed,
// dynamic, differencing) through libvhdi, VMDK (the single-file kinds,
// monolithicSparse and streamOptimized) through libvmdk. They open
// images by path only (their own file layer cannot read our sources), so
// each image is named by a path the system opens, /proc/self/fd/N. Each
// disk reads as the plain disk it holds, unallocated blocks as zeros.
#ifndef TARVIK_LIBYAL_READER_H
#define TARVIK_LIBYAL_READER_H

#include <stddef.h>
#include <stdint.h>

#include "reader_entry.h"

enum VmDiskFormat { VM_DISK_VHD, VM_DISK_VMDK };

struct VmDisk;

// Opens the image at `path` as `format`, its parent images (a differencing
// VHD's or VMDK's) looked for by their last name component in
// `folder`, or nowhere when it is nullptr: READER_OK, with `disk` and `size`
// (the plain disk's) set, or READER_FAILED when it is not of the format, is
// damaged, or needs a parent that is not there.
ReaderResult vm_disk_open(VmDisk **disk, VmDiskFormat format, const char *path, const char *folder,
                          uint64_t *size);

// A ViewRead (byte_source.h) over an open disk.
long vm_disk_read(void *disk, uint64_t offset, unsigned char *buffer, size_t length);

void vm_disk_close(void *disk);

#endif
