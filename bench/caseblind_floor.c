/* The floor for lower-case paths typed into folders of mixed-case names: each
 * folder on the way is read once into a table of its names keyed by the name
 * folded to lower case (ASCII only); each file is then opened by its stored
 * name, read as the other floors read it, and closed. Prints the stored paths
 * of the files whose last 256 bytes hold a marker text. The paths are relative.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "floor_reads.h"

enum { FOLDERS_MAX = 64 };

struct name {
    char *folded;
    char *stored;
};

struct folder {
    char *path;
    struct name *names;
    size_t count;
};

static struct folder folders[FOLDERS_MAX];
static size_t folder_count;

static void *checked(void *memory)
{
    if (memory == NULL)
        exit(2);
    return memory;
}

static char *folded_copy(const char *text)
{
    char *copy = checked(strdup(text));
    for (char *c = copy; *c != '\0'; ++c)
        if (*c >= 'A' && *c <= 'Z')
            *c += 'a' - 'A';
    return copy;
}

static int by_folded(const void *a, const void *b)
{
    return strcmp(((const struct name *)a)->folded, ((const struct name *)b)->folded);
}

/* The table of the folder at a stored path, read on its first use; NULL when
 * the folder cannot be read. */
static const struct folder *folder_table(const char *path)
{
    for (size_t i = 0; i < folder_count; ++i)
        if (strcmp(folders[i].path, path) == 0)
            return &folders[i];
    DIR *stream = folder_count < FOLDERS_MAX ? opendir(path) : NULL;
    if (stream == NULL)
        return NULL;
    struct folder *folder = &folders[folder_count++];
    folder->path = checked(strdup(path));
    size_t capacity = 0;
    const struct dirent *entry;
    while ((entry = readdir(stream)) != NULL) {
        if (folder->count == capacity) {
            capacity = capacity ? 2 * capacity : 1024;
            folder->names = checked(realloc(folder->names, capacity * sizeof *folder->names));
        }
        folder->names[folder->count].folded = folded_copy(entry->d_name);
        folder->names[folder->count++].stored = checked(strdup(entry->d_name));
    }
    closedir(stream);
    qsort(folder->names, folder->count, sizeof *folder->names, by_folded);
    return folder;
}

/* The stored path of a typed one, "./" first, found a name at a time; 0 when
 * a name is not there. */
static int stored_path(const char *typed, char *stored, size_t size)
{
    char rest[PATH_MAX];
    if (snprintf(rest, sizeof rest, "%s", typed) >= (int)sizeof rest)
        return 0;
    snprintf(stored, size, ".");
    for (char *part = strtok(rest, "/"); part != NULL; part = strtok(NULL, "/")) {
        const struct folder *folder = folder_table(stored);
        if (folder == NULL)
            return 0;
        struct name key = { folded_copy(part), NULL };
        const struct name *found = bsearch(&key, folder->names, folder->count, sizeof key,
                                           by_folded);
        free(key.folded);
        size_t used = strlen(stored);
        if (found == NULL
            || snprintf(stored + used, size - used, "/%s", found->stored) >= (int)(size - used))
            return 0;
    }
    return 1;
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        char path[PATH_MAX];
        int fd = stored_path(argv[i], path, sizeof path)
                     ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        unsigned char first = 0;
        if (fd < 0)
            continue;
        if (read(fd, &first, 1) == 1 && first == JUMP && is_marked(fd))
            printf("%s\n", path + 2);
        close(fd);
    }
    return fflush(stdout) == 0 ? 0 : 2;
}
