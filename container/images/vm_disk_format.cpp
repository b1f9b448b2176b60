// VHD and VMDK disks as rows of the format table: the image
// handed to its library by a path (libyal_reader.h) and read as the plain
// disk it holds (disk_view.h). The libraries open nothing but paths: a file
// on disk is named by its descriptor, and an image held in memory (nested in
// an archive) is first copied into an anonymous memory file, whose parent
// images, if it needs any, are nowhere to be had.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "disks/disk_view.h"
#include "parent_file.h"
#include "readers/readers.h"

enum { COPY_SPAN = 64 * 1024, FD_PATH_CAPACITY = 32 };

struct VmImage {
    VmDisk *disk;
    int copy;   // the memory file holding a nested image, or -1
};

static long read_image(void *opened, uint64_t offset, unsigned char *buffer, size_t length)
{
    return vm_disk_read(static_cast<VmImage *>(opened)->disk, offset, buffer, length);
}

static void close_image(void *opened)
{
    VmImage *image = static_cast<VmImage *>(opened);
    if (image->disk != nullptr)
        vm_disk_close(image->disk);
    if (image->copy >= 0)
        close(image->copy);
    free(image);
}

// A memory file holding the bytes of `source`, or -1.
static int copied(const ByteSource *source)
{
    int copy = memfd_create("tarvik-image", MFD_CLOEXEC);
    unsigned char *span = static_cast<unsigned char *>(malloc(COPY_SPAN));
    uint64_t done = 0;
    while (copy >= 0 && span != nullptr && done < source->size) {
        long count = source_copy(source, done, span, COPY_SPAN);
        if (count <= 0 || write(copy, span, static_cast<size_t>(count)) != count)
            break;
        done += static_cast<uint64_t>(count);
    }
    free(span);
    if (done < source->size && copy >= 0) {
        close(copy);
        copy = -1;
    }
    return copy;
}

static ReaderResult open_vm_disk(FormatReader *reader, ByteSource *source,
                                 const FormatOpening *opening, VmDiskFormat format)
{
    VmImage *image = static_cast<VmImage *>(malloc(sizeof(VmImage)));
    if (image == nullptr)
        return READER_FAILED;
    image->disk = nullptr;
    image->copy = source->fd >= 0 ? -1 : copied(source);
    int fd = source->fd >= 0 ? source->fd : image->copy;
    char path[FD_PATH_CAPACITY] = {};  // zeroed past its end: libyal_reader.cpp says why
    char folder[PATH_MAX];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    bool on_disk = source->fd >= 0 && file_folder(source->fd, folder);
    uint64_t size = 0;
    if (fd < 0
        || vm_disk_open(&image->disk, format, path, on_disk ? folder : nullptr, &size)
               != READER_OK) {
        close_image(image);
        return READER_FAILED;
    }
    DiskView view = { read_image, close_image, image, size, { 0, 0, 0 } };
    return disk_view_open(reader, &view, opening);
}

static ReaderResult open_vhd(FormatReader *reader, ByteSource *source, const FormatOpening *opening)
{
    return open_vm_disk(reader, source, opening, VM_DISK_VHD);
}

static ReaderResult open_vmdk(FormatReader *reader, ByteSource *source,
                              const FormatOpening *opening)
{
    return open_vm_disk(reader, source, opening, VM_DISK_VMDK);
}

static const char *const VHD_SUFFIXES[] = { ".vhd", nullptr };
static const char *const VMDK_SUFFIXES[] = { ".vmdk", nullptr };

extern const ContainerFormat VHD_FORMAT = {
    VHD_SUFFIXES, false, open_vhd, nullptr, nullptr, nullptr, nullptr,
};
extern const ContainerFormat VMDK_FORMAT = {
    VMDK_SUFFIXES, false, open_vmdk, nullptr, nullptr, nullptr, nullptr,
};
