// One fuzz input walked as a container: the first byte picks, of `names`,
// the name the container goes by (and its high bit VFAT long names), the
// rest is the container, held in a memory file. Every event must be whole
// and the walk must end.
#ifndef TARVIK_WALK_INPUT_H
#define TARVIK_WALK_INPUT_H

#include <stddef.h>
#include <stdint.h>

void walk_input(const uint8_t *data, size_t size, const char *const *names, size_t name_count);

#endif
