// What libvmdk allocates for a sparse VMDK, as its header declares it:
// from the open on, its grain directory (a few hundred bytes an entry);
// as it reads, some 160 bytes for each entry of the 32 grain tables it
// caches, 8 grains and the descriptor. A few hundred bytes of header can
// so ask for gigabytes; the walk counts it before libvmdk is given the
// image (decoder_memory.h).
#ifndef TARVIK_VMDK_MEMORY_H
#define TARVIK_VMDK_MEMORY_H

#include <stdint.h>

#include "byte_source.h"

// The bytes libvmdk would take for `source`, at the most: 0 when it is no
// sparse VMDK (VMware's "KDMV" or the older "COWD"), UINT64_MAX when its
// sizes are none libvmdk takes (it then refuses the image itself).
uint64_t vmdk_library_memory(const ByteSource *source);

#endif
