#include <stdlib.h>
#include <string.h>

#include "folder_paths.h"
#include "name_slashes.h"

static const size_t FIRST_CAPACITY = 64;

// FNV-1a, one step: the hash of a path's first bytes, then of one more.
static uint64_t hash_step(uint64_t hash, unsigned char byte)
{
    return (hash ^ byte) * 0x100000001B3ull;
}

static const uint64_t HASH_START = 0xCBF29CE484222325ull;

// A hash is never the empty slot's 0.
static uint64_t slot_value(uint64_t hash)
{
    return hash != 0 ? hash : 1;
}

static bool holds(const FolderPaths *folders, uint64_t hash)
{
    if (folders->capacity == 0)
        return false;
    uint64_t value = slot_value(hash);
    size_t mask = folders->capacity - 1;
    for (size_t at = static_cast<size_t>(value) & mask;; at = (at + 1) & mask) {
        if (folders->slots[at] == value)
            return true;
        if (folders->slots[at] == 0)
            return false;
    }
}

static void put(uint64_t *slots, size_t capacity, uint64_t value)
{
    size_t mask = capacity - 1;
    size_t at = static_cast<size_t>(value) & mask;
    while (slots[at] != 0 && slots[at] != value)
        at = (at + 1) & mask;
    slots[at] = value;
}

static bool grow(FolderPaths *folders)
{
    size_t capacity = folders->capacity == 0 ? FIRST_CAPACITY : folders->capacity * 2;
    uint64_t *slots = static_cast<uint64_t *>(calloc(capacity, sizeof *slots));
    if (slots == nullptr)
        return false;
    for (size_t at = 0; at < folders->capacity; ++at)
        if (folders->slots[at] != 0)
            put(slots, capacity, folders->slots[at]);
    free(folders->slots);
    folders->slots = slots;
    folders->capacity = capacity;
    return true;
}

void folder_paths_add(FolderPaths *folders, const char *path)
{
    if (folders->overflowed || strcmp(path, ".") == 0)
        return;
    uint64_t hash = HASH_START;
    for (const char *at = path; *at != '\0'; ++at)
        hash = hash_step(hash, static_cast<unsigned char>(*at));
    if (holds(folders, hash))
        return;
    if (folders->count == FOLDER_PATHS_MAX
        || (2 * (folders->count + 1) > folders->capacity && !grow(folders))) {
        folders->overflowed = true;
        return;
    }
    put(folders->slots, folders->capacity, slot_value(hash));
    folders->count++;
}

// A '/' lies between folders exactly when the bytes before it name a folder
// of the volume: then it ends that folder's path, whatever '/' its names
// hold.
void folder_paths_mark(const FolderPaths *folders, const char *path, unsigned char *bits)
{
    memset(bits, 0, NAME_SLASHES_BYTES);
    size_t length = strlen(path);
    if (folders->overflowed || length >= CONTAINER_PATH_INSIDE_CAPACITY)
        return;
    uint64_t hash = HASH_START;
    for (size_t at = 0; at < length; ++at) {
        if (path[at] == '/')
            set_slash_in_name(bits, at, !holds(folders, hash));
        hash = hash_step(hash, static_cast<unsigned char>(path[at]));
    }
}

void folder_paths_free(FolderPaths *folders)
{
    free(folders->slots);
    *folders = FolderPaths{};
}
