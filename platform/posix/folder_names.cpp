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
    size_t name_offset; // into HeldFolder::names
    unsigned char type;
    int next;           // the next entry of the same bucket, in folder order; -1 at the end
};

struct HeldFolder {
    bool valid;
    HeldNames reading;       // of reading_count
    unsigned long last_used; // of use_clock
    dev_t device;
    ino_t inode;
    timespec modified;       // a folder that changes is read again
    char *names;             // each name with its terminator, in folder order
    size_t names_length;
    size_t names_capacity;
    HeldEntry *entries;
    size_t entry_count;
    size_t entry_capacity;
    int *buckets;
    size_t bucket_count;     // a power of two
    size_t bucket_capacity;
};

static HeldFolder held[FOLDERS_HELD];
static HeldFolder *current;     // the folder the lookups answer from, or nullptr
static unsigned long use_clock; // counts the uses of held names
static HeldNames reading_count;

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

static bool add_entry(HeldFolder *folder, const dirent *entry)
{
    size_t length = strlen(entry->d_name) + 1;
    char *names = static_cast<char *>(
        with_room(folder->names, &folder->names_capacity, folder->names_length + length, 1));
    if (names == nullptr)
        return false;
    folder->names = names;
    HeldEntry *entries = static_cast<HeldEntry *>(with_room(
        folder->entries, &folder->entry_capacity, folder->entry_count + 1, sizeof *entries));
    if (entries == nullptr)
        return false;
    folder->entries = entries;
    memcpy(folder->names + folder->names_length, entry->d_name, length);
    folder->entries[folder->entry_count++] = { folder->names_length, entry->d_type, -1 };
    folder->names_length += length;
    return true;
}

// Names equal but for ASCII case land in the same bucket.
static size_t bucket_of(const HeldFolder *folder, const char *name)
{
    size_t hash = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p) {
        unsigned char c = *p >= 'A' && *p <= 'Z' ? static_cast<unsigned char>(*p - 'A' + 'a') : *p;
        hash = (hash ^ c) * 16777619u;
    }
    return hash & (folder->bucket_count - 1);
}

static const char *name_of(const HeldFolder *folder, size_t entry)
{
    return folder->names + folder->entries[entry].name_offset;
}

static bool index_entries(HeldFolder *folder)
{
    size_t count = 16;
    while (count < 2 * folder->entry_count)
        count *= 2;
    int *buckets = static_cast<int *>(
        with_room(folder->buckets, &folder->bucket_capacity, count, sizeof *buckets));
    if (buckets == nullptr)
        return false;
    folder->buckets = buckets;
    folder->bucket_count = count;
    for (size_t i = 0; i < count; ++i)
        folder->buckets[i] = -1;
    // Backwards, so that each bucket lists its entries in folder order.
    for (size_t i = folder->entry_count; i-- > 0;) {
        int &head = folder->buckets[bucket_of(folder, name_of(folder, i))];
        folder->entries[i].next = head;
        head = static_cast<int>(i);
    }
    return true;
}

// The whole listing of `folder_fd` into `folder`: 0, or -1 with errno set,
// when it could not be read to its end.
static int read_names(HeldFolder *folder, int folder_fd)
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
    folder->names_length = 0;
    folder->entry_count = 0;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(stream);
        if (entry == nullptr) {
            error = errno; // 0 at the end of the listing
            break;
        }
        if (!add_entry(folder, entry)) {
            error = errno;
            break;
        }
    }
    closedir(stream);
    if (error == 0 && !index_entries(folder))
        error = errno;
    errno = error;
    return error == 0 ? 0 : -1;
}

static void give_up(HeldFolder *folder)
{
    free(folder->names);
    free(folder->entries);
    free(folder->buckets);
    *folder = {};
}

// The names are kept to the end of the run; leak checkers see them freed.
static void release_folder_names()
{
    for (HeldFolder &folder : held)
        give_up(&folder);
    current = nullptr;
}

// The folder held for `info`, else the slot to read it into: a free one,
// or the least recently used.
static HeldFolder *slot_for(const struct stat &info)
{
    HeldFolder *slot = &held[0];
    for (HeldFolder &folder : held) {
        if (folder.valid && folder.device == info.st_dev && folder.inode == info.st_ino)
            return &folder;
        if (slot->valid && (!folder.valid || folder.last_used < slot->last_used))
            slot = &folder;
    }
    return slot;
}

// Gives up the least recently used folders while the names held in all
// are too many; the one in use stays, however large.
static void keep_within_bounds()
{
    for (;;) {
        size_t names = 0;
        HeldFolder *oldest = nullptr;
        for (HeldFolder &folder : held) {
            if (!folder.valid)
                continue;
            names += folder.entry_count;
            if (&folder != current && (oldest == nullptr || folder.last_used < oldest->last_used))
                oldest = &folder;
        }
        if (names <= NAMES_HELD || oldest == nullptr)
            return;
        give_up(oldest);
    }
}

int hold_folder_names(int folder_fd)
{
    static bool release_registered = false;
    if (!release_registered)
        release_registered = atexit(release_folder_names) == 0;
    current = nullptr;
    struct stat info;
    if (fstatat(folder_fd, "", &info, AT_EMPTY_PATH) != 0)
        return -1;
    HeldFolder *folder = slot_for(info);
    bool unchanged = folder->valid && folder->device == info.st_dev
        && folder->inode == info.st_ino && folder->modified.tv_sec == info.st_mtim.tv_sec
        && folder->modified.tv_nsec == info.st_mtim.tv_nsec;
    if (!unchanged) {
        // A listing that fails leaves nothing held: its part would answer
        // later lookups as if the rest were not there.
        folder->valid = false;
        if (read_names(folder, folder_fd) != 0)
            return -1;
        folder->valid = true;
        folder->reading = ++reading_count;
        folder->device = info.st_dev;
        folder->inode = info.st_ino;
        folder->modified = info.st_mtim;
    }
    folder->last_used = ++use_clock;
    current = folder;
    keep_within_bounds();
    return 0;
}

HeldNames held_names_in_use()
{
    return current != nullptr ? current->reading : 0;
}

bool use_held_names(HeldNames names)
{
    for (HeldFolder &folder : held) {
        if (folder.valid && folder.reading == names) {
            folder.last_used = ++use_clock;
            current = &folder;
            return true;
        }
    }
    return false;
}

static int matching_from(const char *name, int entry)
{
    while (entry >= 0 && !names_equal_nocase(entry_name(entry), name))
        entry = current->entries[static_cast<size_t>(entry)].next;
    return entry;
}

int first_entry_nocase(const char *name)
{
    if (current == nullptr)
        return -1;
    return matching_from(name, current->buckets[bucket_of(current, name)]);
}

int next_entry_nocase(const char *name, int after)
{
    return matching_from(name, current->entries[static_cast<size_t>(after)].next);
}

const char *entry_name(int entry)
{
    return name_of(current, static_cast<size_t>(entry));
}

unsigned char entry_type(int entry)
{
    return current->entries[static_cast<size_t>(entry)].type;
}
