// The libraries' errors are not kept: nullptr for each error argument, as
// they allow, and a failure is READER_FAILED whatever its reason.
//
// libvhdi carries a copy of libbfio and the libraries under it of its
// own, and exports it under libbfio's own names; libvmdk uses the system's
// libbfio. Loaded side by side, each would bind some of its calls to the
// other's copy, whose structures differ (reads then fail or worse). So
// each is loaded on first use into a namespace of its own (dlmopen), and
// called through the table below; nothing here links them.
#include <dlfcn.h>
#include <libbfio.h>
#include <libvhdi.h>
#include <libvmdk.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "libyal_reader.h"
#include "reader_entry.h"

#define CALL(name) decltype(&::name) name
struct LibraryCalls {
    CALL(libvhdi_file_initialize);
    CALL(libvhdi_file_open);
    CALL(libvhdi_file_get_disk_type);
    CALL(libvhdi_file_get_utf8_parent_filename_size);
    CALL(libvhdi_file_get_utf8_parent_filename);
    CALL(libvhdi_file_set_parent_file);
    CALL(libvhdi_file_get_media_size);
    CALL(libvhdi_file_read_buffer_at_offset);
    CALL(libvhdi_file_close);
    CALL(libvhdi_file_free);
    CALL(libvmdk_handle_initialize);
    CALL(libvmdk_handle_open);
    CALL(libvmdk_handle_get_number_of_extents);
    CALL(libvmdk_handle_get_extent_descriptor);
    CALL(libvmdk_extent_descriptor_get_type);
    CALL(libvmdk_extent_descriptor_free);
    CALL(libvmdk_handle_open_extent_data_files_file_io_pool);
    CALL(libvmdk_handle_get_utf8_parent_filename_size);
    CALL(libvmdk_handle_get_utf8_parent_filename);
    CALL(libvmdk_handle_set_parent_handle);
    CALL(libvmdk_handle_get_media_size);
    CALL(libvmdk_handle_read_buffer_at_offset);
    CALL(libvmdk_handle_close);
    CALL(libvmdk_handle_free);
    CALL(libbfio_file_initialize);
    CALL(libbfio_file_set_name);
    CALL(libbfio_handle_free);
    CALL(libbfio_pool_initialize);
    CALL(libbfio_pool_append_handle);
    CALL(libbfio_pool_free);
};
#undef CALL

static LibraryCalls calls;
static bool loaded[2];        // by VmDiskFormat
static pthread_once_t once[2] = { PTHREAD_ONCE_INIT, PTHREAD_ONCE_INIT };

// Each call of `library` (a namespace's first object) into its slot: false
// when one is missing.
#define FIND(name) (calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(library, #name))) != nullptr
static void *library_named(const char *name)
{
    return dlmopen(LM_ID_NEWLM, name, RTLD_NOW | RTLD_LOCAL);
}

static void load_vhdi()
{
    void *library = library_named("libvhdi.so.1");
    loaded[VM_DISK_VHD] = library != nullptr && FIND(libvhdi_file_initialize)
        && FIND(libvhdi_file_open) && FIND(libvhdi_file_get_disk_type)
        && FIND(libvhdi_file_get_utf8_parent_filename_size)
        && FIND(libvhdi_file_get_utf8_parent_filename) && FIND(libvhdi_file_set_parent_file)
        && FIND(libvhdi_file_get_media_size) && FIND(libvhdi_file_read_buffer_at_offset)
        && FIND(libvhdi_file_close) && FIND(libvhdi_file_free);
}

static void load_vmdk()
{
    void *library = library_named("libvmdk.so.1");
    loaded[VM_DISK_VMDK] = library != nullptr && FIND(libvmdk_handle_initialize)
        && FIND(libvmdk_handle_open) && FIND(libvmdk_handle_get_number_of_extents)
        && FIND(libvmdk_handle_get_extent_descriptor) && FIND(libvmdk_extent_descriptor_get_type)
        && FIND(libvmdk_extent_descriptor_free)
        && FIND(libvmdk_handle_open_extent_data_files_file_io_pool)
        && FIND(libvmdk_handle_get_utf8_parent_filename_size)
        && FIND(libvmdk_handle_get_utf8_parent_filename) && FIND(libvmdk_handle_set_parent_handle)
        && FIND(libvmdk_handle_get_media_size) && FIND(libvmdk_handle_read_buffer_at_offset)
        && FIND(libvmdk_handle_close) && FIND(libvmdk_handle_free)
        // libvmdk's own libbfio, in the same namespace
        && FIND(libbfio_file_initialize) && FIND(libbfio_file_set_name)
        && FIND(libbfio_handle_free) && FIND(libbfio_pool_initialize)
        && FIND(libbfio_pool_append_handle) && FIND(libbfio_pool_free);
}

#undef FIND

static bool library_ready(VmDiskFormat format)
{
    static void (*const LOADERS[2])() = { load_vhdi, load_vmdk };
    pthread_once(&once[format], LOADERS[format]);
    return loaded[format];
}

enum {
    PARENT_DEPTH_MAX = 16,   // a chain longer than any real one is damage (or a loop)
    PARENT_NAME_CAPACITY = 1024
};

struct VmDisk {
    VmDiskFormat format;
    void *handle;                // libvhdi_file_t or libvmdk_handle_t
    libbfio_pool_t *extents;     // a VMDK's, the image itself
    VmDisk *parent;
};

// One sparse extent: the VMDK kinds whose extent is the image file itself,
// its descriptor inside (monolithicSparse, streamOptimized). Another file
// named as that extent is refused when read: it has no sparse header.
static bool single_file_vmdk(libvmdk_handle_t *handle)
{
    int extents = 0;
    libvmdk_extent_descriptor_t *extent = nullptr;
    int type = 0;
    if (calls.libvmdk_handle_get_number_of_extents(handle, &extents, nullptr) != 1 || extents != 1
        || calls.libvmdk_handle_get_extent_descriptor(handle, 0, &extent, nullptr) != 1)
        return false;
    bool sparse = calls.libvmdk_extent_descriptor_get_type(extent, &type, nullptr) == 1
               && type == LIBVMDK_EXTENT_TYPE_SPARSE;
    calls.libvmdk_extent_descriptor_free(&extent, nullptr);
    return sparse;
}

static bool open_vmdk_extent(VmDisk *disk, const char *path)
{
    libvmdk_handle_t *handle = static_cast<libvmdk_handle_t *>(disk->handle);
    libbfio_handle_t *extent = nullptr;
    int entry = 0;
    if (!single_file_vmdk(handle) || calls.libbfio_file_initialize(&extent, nullptr) != 1)
        return false;
    if (calls.libbfio_file_set_name(extent, path, strlen(path), nullptr) != 1
        || calls.libbfio_pool_initialize(&disk->extents, 0, LIBBFIO_POOL_UNLIMITED_NUMBER_OF_OPEN_HANDLES,
                                         nullptr) != 1) {
        calls.libbfio_handle_free(&extent, nullptr);
        return false;
    }
    // The pool owns the extent from here on.
    if (calls.libbfio_pool_append_handle(disk->extents, &entry, extent, LIBBFIO_OPEN_READ, nullptr) != 1) {
        calls.libbfio_handle_free(&extent, nullptr);
        return false;
    }
    return calls.libvmdk_handle_open_extent_data_files_file_io_pool(handle, disk->extents, nullptr) == 1;
}

// Opens the image itself, its parent not yet set: false on failure, with
// whatever was made left in `disk` for free_disk.
static bool open_image(VmDisk *disk, const char *path)
{
    switch (disk->format) {
    case VM_DISK_VHD: {
        libvhdi_file_t *file = nullptr;
        if (calls.libvhdi_file_initialize(&file, nullptr) != 1)
            return false;
        disk->handle = file;
        return calls.libvhdi_file_open(file, path, LIBVHDI_OPEN_READ, nullptr) == 1;
    }
    case VM_DISK_VMDK: {
        libvmdk_handle_t *handle = nullptr;
        if (calls.libvmdk_handle_initialize(&handle, nullptr) != 1)
            return false;
        disk->handle = handle;
        return calls.libvmdk_handle_open(handle, path, LIBVMDK_OPEN_READ, nullptr) == 1
            && open_vmdk_extent(disk, path);
    }
    }
    return false;
}

// The name of the image's parent into `name`: 1, 0 when it has none, -1
// when it cannot be had.
static int parent_name(const VmDisk *disk, char (&name)[PARENT_NAME_CAPACITY])
{
    uint8_t *text = reinterpret_cast<uint8_t *>(name);
    size_t size = 0;
    int found = -1;
    switch (disk->format) {
    case VM_DISK_VHD: {
        libvhdi_file_t *file = static_cast<libvhdi_file_t *>(disk->handle);
        uint32_t type = 0;
        if (calls.libvhdi_file_get_disk_type(file, &type, nullptr) != 1)
            return -1;
        if (type != LIBVHDI_DISK_TYPE_DIFFERENTIAL)
            return 0;
        found = calls.libvhdi_file_get_utf8_parent_filename_size(file, &size, nullptr);
        if (found == 1 && size <= sizeof name)
            found = calls.libvhdi_file_get_utf8_parent_filename(file, text, size, nullptr);
        return found == 0 ? -1 : found;  // a differencing disk names its parent
    }
    case VM_DISK_VMDK: {
        libvmdk_handle_t *handle = static_cast<libvmdk_handle_t *>(disk->handle);
        found = calls.libvmdk_handle_get_utf8_parent_filename_size(handle, &size, nullptr);
        if (found == 1 && size <= sizeof name)
            found = calls.libvmdk_handle_get_utf8_parent_filename(handle, text, size, nullptr);
        break;
    }
    }
    if (found == 1 && size > sizeof name)
        return -1;
    return found;
}

static bool set_parent(VmDisk *child, VmDisk *parent)
{
    switch (child->format) {
    case VM_DISK_VHD:
        return calls.libvhdi_file_set_parent_file(static_cast<libvhdi_file_t *>(child->handle),
                                            static_cast<libvhdi_file_t *>(parent->handle),
                                            nullptr) == 1;
    case VM_DISK_VMDK:
        return calls.libvmdk_handle_set_parent_handle(static_cast<libvmdk_handle_t *>(child->handle),
                                                static_cast<libvmdk_handle_t *>(parent->handle),
                                                nullptr) == 1;
    }
    return false;
}

static void free_disk(VmDisk *disk)
{
    while (disk != nullptr) {
        VmDisk *parent = disk->parent;
        if (disk->handle != nullptr)
            switch (disk->format) {
            case VM_DISK_VHD: {
                libvhdi_file_t *file = static_cast<libvhdi_file_t *>(disk->handle);
                calls.libvhdi_file_close(file, nullptr);
                calls.libvhdi_file_free(&file, nullptr);
                break;
            }
            case VM_DISK_VMDK: {
                libvmdk_handle_t *handle = static_cast<libvmdk_handle_t *>(disk->handle);
                calls.libvmdk_handle_close(handle, nullptr);
                calls.libvmdk_handle_free(&handle, nullptr);
                break;
            }
            }
        if (disk->extents != nullptr)
            calls.libbfio_pool_free(&disk->extents, nullptr);
        free(disk);
        disk = parent;
    }
}

// Where the parent named `name` lies: its last component in `folder`, never
// a path the image chooses. False when there is no such file there.
static bool parent_path(const char *folder, const char *name, char (&path)[PARENT_NAME_CAPACITY])
{
    const char *last = name;
    for (const char *at = name; *at != '\0'; ++at)
        if (*at == '/' || *at == '\\')
            last = at + 1;
    if (folder == nullptr || *last == '\0' || strcmp(last, ".") == 0 || strcmp(last, "..") == 0)
        return false;
    int length = snprintf(path, sizeof path, "%s/%s", folder, last);
    // Only a file: opening a FIFO or a device so named would wait.
    struct stat status;
    return length > 0 && static_cast<size_t>(length) < sizeof path && stat(path, &status) == 0
        && S_ISREG(status.st_mode);
}

static VmDisk *opened(VmDiskFormat format, const char *path, const char *folder, int depth)
{
    VmDisk *disk = static_cast<VmDisk *>(calloc(1, sizeof(VmDisk)));
    if (disk == nullptr)
        return nullptr;
    disk->format = format;
    // Zeroed past their ends: the libraries' copies of the C library, in
    // their namespaces, read names a word at a time.
    char name[PARENT_NAME_CAPACITY] = {};
    char next[PARENT_NAME_CAPACITY] = {};
    int has_parent = open_image(disk, path) ? parent_name(disk, name) : -1;
    if (has_parent == 0)
        return disk;
    if (has_parent == 1 && depth < PARENT_DEPTH_MAX && parent_path(folder, name, next))
        disk->parent = opened(format, next, folder, depth + 1);
    if (disk->parent == nullptr || !set_parent(disk, disk->parent)) {
        free_disk(disk);
        return nullptr;
    }
    return disk;
}

ReaderResult vm_disk_open(VmDisk **disk, VmDiskFormat format, const char *path, const char *folder,
                          uint64_t *size)
{
    *disk = library_ready(format) ? opened(format, path, folder, 0) : nullptr;
    if (*disk == nullptr)
        return READER_FAILED;
    size64_t media = 0;
    int got = -1;
    switch (format) {
    case VM_DISK_VHD:
        got = calls.libvhdi_file_get_media_size(static_cast<libvhdi_file_t *>((*disk)->handle), &media,
                                          nullptr);
        break;
    case VM_DISK_VMDK:
        got = calls.libvmdk_handle_get_media_size(static_cast<libvmdk_handle_t *>((*disk)->handle),
                                            &media, nullptr);
        break;
    }
    if (got != 1) {
        free_disk(*disk);
        *disk = nullptr;
        return READER_FAILED;
    }
    *size = media;
    return READER_OK;
}

long vm_disk_read(void *opened_disk, uint64_t offset, unsigned char *buffer, size_t length)
{
    VmDisk *disk = static_cast<VmDisk *>(opened_disk);
    off64_t at = static_cast<off64_t>(offset);
    ssize_t count = -1;
    switch (disk->format) {
    case VM_DISK_VHD:
        count = calls.libvhdi_file_read_buffer_at_offset(static_cast<libvhdi_file_t *>(disk->handle),
                                                   buffer, length, at, nullptr);
        break;
    case VM_DISK_VMDK:
        count = calls.libvmdk_handle_read_buffer_at_offset(static_cast<libvmdk_handle_t *>(disk->handle),
                                                     buffer, length, at, nullptr);
        break;
    }
    return count < 0 ? -1 : static_cast<long>(count);
}

void vm_disk_close(void *disk)
{
    free_disk(static_cast<VmDisk *>(disk));
}
