#include <stdio.h>
#include <stdlib.h>

#include "dos_services.h"
#include "environment_block.h"
#include "heap.h"
#include "start.h"

void *malloc(size_t size)
{
    return heap_allocate(size);
}

void free(void *block)
{
    heap_release(block);
}

void exit(int status)
{
    fflush(stdout);
    dos_terminate(status);
}

char *getenv(const char *name)
{
    if (environment_copy == nullptr)
        return nullptr;
    return const_cast<char *>(find_environment_value(environment_copy, name));
}
