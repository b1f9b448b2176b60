// The table of container formats: every row (container_format.h), each
// defined in a file of its own.
#ifndef TARVIK_FORMAT_TABLE_H
#define TARVIK_FORMAT_TABLE_H

#include "container_format.h"

// Every row, in the order their suffixes are listed; nullptr ends them.
extern const ContainerFormat *const CONTAINER_FORMATS[];

// The row whose suffix ends `name`, in any case, or nullptr.
const ContainerFormat *format_of_name(const char *name);

#endif
