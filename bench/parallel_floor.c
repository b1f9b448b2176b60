/* The parallel floor for the benchmark: the reads of floor.c, made by 16
 * threads at once. For each folder given (or "."): list it whole; the threads
 * take its regular ".com" files in turn, open each, read one byte and, when
 * that byte is 0xE9, the last 256 bytes; then the marked files are printed in
 * folder order.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_reads.h"

enum { THREADS = 16 };

static struct {
    int dir_fd;
    char **names;
    char *marked;
    size_t count;
    size_t next; /* the next name a thread takes */
    pthread_mutex_t lock;
} folder = { .lock = PTHREAD_MUTEX_INITIALIZER };

static int examine(const char *name)
{
    int fd = openat(folder.dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    unsigned char first = 0;
    if (fd < 0)
        return 0;
    int marked = read(fd, &first, 1) == 1 && first == JUMP && is_marked(fd);
    close(fd);
    return marked;
}

static void *work(void *unused)
{
    (void)unused;
    for (;;) {
        pthread_mutex_lock(&folder.lock);
        size_t i = folder.next++;
        pthread_mutex_unlock(&folder.lock);
        if (i >= folder.count)
            return NULL;
        folder.marked[i] = (char)examine(folder.names[i]);
    }
}

static void list_folder(DIR *stream)
{
    size_t capacity = 0;
    const struct dirent *entry;
    while ((entry = readdir(stream)) != NULL) {
        if (!is_com_name(entry->d_name) || !is_regular(folder.dir_fd, entry))
            continue;
        if (folder.count == capacity) {
            capacity = capacity * 2 + 1024;
            folder.names = realloc(folder.names, capacity * sizeof *folder.names);
            if (folder.names == NULL)
                exit(2);
        }
        folder.names[folder.count++] = strdup(entry->d_name);
    }
}

static void scan_folder(const char *path)
{
    DIR *stream = opendir(path);
    if (stream == NULL)
        return;
    folder.dir_fd = dirfd(stream);
    folder.count = folder.next = 0;
    list_folder(stream);
    folder.marked = calloc(folder.count + 1, 1);
    pthread_t threads[THREADS];
    for (int t = 0; t < THREADS; ++t)
        pthread_create(&threads[t], NULL, work, NULL);
    for (int t = 0; t < THREADS; ++t)
        pthread_join(threads[t], NULL);
    for (size_t i = 0; i < folder.count; ++i) {
        if (folder.marked[i])
            printf("%s/%s\n", path, folder.names[i]);
        free(folder.names[i]);
    }
    free(folder.marked);
    closedir(stream);
}

int main(int argc, char **argv)
{
    if (argc < 2)
        scan_folder(".");
    for (int i = 1; i < argc; ++i)
        scan_folder(argv[i]);
    return fflush(stdout) == 0 ? 0 : 2;
}
