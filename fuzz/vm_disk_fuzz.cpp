// The VM disks on arbitrary bytes (walk_input.h): VDI, VHD, VMDK and QCOW2,
// each a file on disk as the libraries see it (its descriptor's path).
#include "walk_input.h"

static const char *const NAMES[] = { "f.vdi", "f.vhd", "f.vmdk", "f.qcow2" };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    walk_input(data, size, NAMES, sizeof NAMES / sizeof NAMES[0]);
    return 0;
}
