#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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
    timespec modified; // a folder that changes is read again
    std::vector<char> names;
    std::vector<HeldEntry> entries;
    std::vector<int> buckets; // a power of two in size
} held;

// Names equal but for ASCII case land in the same bucket.
static size_t bucket_of(const char *name)
{
    size_t hash = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p) {
        unsigned char c = *p >= 'A' && *p <= 'Z' ? static_cast<unsigned char>(*p - 'A' + 'a') : *p;
        hash = (hash ^ c) * 16777619u;
    }
    return hash & (held.buckets.size() - 1);
}

static bool is_held(const struct stat &info)
{
    return held.valid && held.device == info.st_dev && held.inode == info.st_ino
        && held.modified.tv_sec == info.st_mtim.tv_sec
        && held.modified.tv_nsec == info.st_mtim.tv_nsec;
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
    held.names.clear();
    held.entries.clear();
    while (const dirent *entry = readdir(stream)) {
        held.entries.push_back({ held.names.size(), entry->d_type, -1 });
        for (const char *p = entry->d_name; *p != '\0'; ++p)
            held.names.push_back(*p);
        held.names.push_back('\0');
    }
    closedir(stream);

    size_t bucket_count = 16;
    while (bucket_count < 2 * held.entries.size())
        bucket_count *= 2;
    held.buckets.assign(bucket_count, -1);
    // Backwards, so that each bucket lists its entries in folder order.
    for (size_t i = held.entries.size(); i-- > 0;) {
        int &head = held.buckets[bucket_of(entry_name(static_cast<int>(i)))];
        held.entries[i].next = head;
        head = static_cast<int>(i);
    }
    return 0;
}

int hold_folder_names(int folder_fd)
{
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
    return held.names.data() + held.entries[static_cast<size_t>(entry)].name_offset;
}

unsigned char entry_type(int entry)
{
    return held.entries[static_cast<size_t>(entry)].type;
}
