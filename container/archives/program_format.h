// Programs (.exe) as a row of the format table: a container only when a
// self-extracting archive lies behind the program's image (program_format.cpp).
#ifndef TARVIK_PROGRAM_FORMAT_H
#define TARVIK_PROGRAM_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include "container_format.h"

extern const ContainerFormat PROGRAM_FORMAT;

// The bytes of a program's MZ header that say where its image ends.
enum { PROGRAM_HEAD_BYTES = 6 };

// Whether a program of `size` bytes whose first `length` bytes are `head`
// may have an archive behind its image: false only when its MZ header says
// the image ends where the file does (a program whose header is not MZ, or
// says nothing that fits, may hold one anywhere).
bool program_may_hold_archive(const unsigned char *head, size_t length, uint64_t size);

#endif
