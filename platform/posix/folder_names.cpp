#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "folder_names.h"
#include "name_match.h"

struct HeldEntry {
    size_t name_offset; // into held.names
    unsigned char type;
    int next;           // the next entry of the same bucket, in folder order; -1 at the end
};

static struct {
    bool valid;
    dev_t device;
    ino_t inode;
    timespec modified;    // a folder that changes is read again
    char *names;          // each name with its terminator, in folder order
    size_t names_length;
    size_t names_capacity;
    HeldEntry *entries;
    size_t entry_count;
    size_t entry_capacity;
    int *buckets;
    size_t bucket_count;  // a power of two
    size_t bucket_capacity;
} held;

// `array` with room for `count` items of `size` bytes, its capacity doubled
// as often as needed; nullptr, with errno ENOMEM and `array` kept, when the
// heap is exhausted.
static void *with_room(void *array, size_t *capacity, size_t count, size_t size)
{
    if (count <= *capacity)
        return array;
    size_t wanted = *capacity != 0 ? *capacity : 64;
    while (wanted < count)
        wanted *= 2;
    void *grown = realloc(array, wanted * size);
    if (grown == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    *capacity = wanted;
    return grown;
}

static bool add_entry(const dirent *entry)
{
    size_t length = strlen(entry->d_name) + 1;
    char *names = static_cast<char *>(
        with_room(held.names, &held.names_capacity, held.names_length + length, 1));
    if (names == nullptr)
        return false;
    held.names = names;
    HeldEntry *entries = static_cast<HeldEntry *>(
        with_room(held.entries, &held.entry_capacity, held.entry_count + 1, sizeof *entries));
    if (entries == nullptr)
        return false;
    held.entries = entries;
    memcpy(held.names + held.names_length, entry->d_name, length);
    held.entries[held.entry_count++] = { held.names_length, entry->d_type, -1 };
    held.names_length += length;
    return true;
}

// Names equal but for ASCII case land in the same bucket.
static size_t bucket_of(const char *name)
{
    size_t hash = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p) {
        unsigned char c = *p >= 'A' && *p <= 'Z' ? static_cast<unsigned char>(*p - 'A' + 'a') : *p;
        hash = (hash ^ c) * 16777619u;
    }
    return hash & (held.bucket_count - 1);
}

static bool index_entries()
{
    size_t count = 16;
    while (count < 2 * held.entry_count)
        count *= 2;
    int *buckets = static_cast<int *>(
        with_room(held.buckets, &held.bucket_capacity, count, sizeof *buckets));
    if (buckets == nullptr)
        return false;
    held.buckets = buckets;
    held.bucket_count = count;
    for (size_t i = 0; i < count; ++i)
        held.buckets[i] = -1;
    // Backwards, so that each bucket lists its entries in folder order.
    for (size_t i = held.entry_count; i-- > 0;) {
        int &head = held.buckets[bucket_of(entry_name(static_cast<int>(i)))];
        held.entries[i].next = head;
        head = static_cast<int>(i);
    }
    return true;
}

static int read_names(int folder_fd)
{
    int list_fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *stream = list_fd < 0 ? nullptr : fdopendir(list_fd);
    if (stream == nullptr) {
        int error = errno;
        if (list_fd >= 0)
            close(list_fd);
        errno = error;
        return -1;
    }
    held.names_length = 0;
    held.entry_count = 0;
    bool complete = true;
    while (complete) {
        const dirent *entry = readdir(stream);
        if (entry == nullptr)
            break;
        complete = add_entry(entry);
    }
    int error = errno;
    closedir(stream);
    errno = error;
    return complete && index_entries() ? 0 : -1;
}

static bool is_held(const struct stat &info)
{
    return held.valid && held.device == info.st_dev && held.inode == info.st_ino
        && held.modified.tv_sec == info.st_mtim.tv_sec
        && held.modified.tv_nsec == info.st_mtim.tv_nsec;
}

// The names are kept to the end of the run; leak checkers see them freed.
static void release_folder_names()
{
    free(held.names);
    free(held.entries);
    free(held.buckets);
    held = {};
}

int hold_folder_names(int folder_fd)
{
    static bool release_registered = false;
    if (!release_registered)
        release_registered = atexit(release_folder_names) == 0;
    struct stat info;
    if (fstatat(folder_fd, "", &info, AT_EMPTY_PATH) != 0)
        return -1;
    if (is_held(info))
        return 0;
    held.valid = false;
    if (read_names(folder_fd) != 0)
        return -1;
    held.valid = true;
    held.device = info.st_dev;
    held.inode = info.st_ino;
    held.modified = info.st_mtim;
    return 0;
}

static int matching_from(const char *name, int entry)
{
    while (entry >= 0 && !names_equal_nocase(entry_name(entry), name))
        entry = held.entries[static_cast<size_t>(entry)].next;
    return entry;
}

int first_entry_nocase(const char *name)
{
    if (!held.valid)
        return -1;
    return matching_from(name, held.buckets[bucket_of(name)]);
}

int next_entry_nocase(const char *name, int after)
{
    return matching_from(name, held.entries[static_cast<size_t>(after)].next);
}

const char *entry_name(int entry)
{
    return held.names + held.entries[static_cast<size_t>(entry)].name_offset;
}

unsigned char entry_type(int entry)
{
    return held.entries[static_cast<size_t>(entry)].type;
}
