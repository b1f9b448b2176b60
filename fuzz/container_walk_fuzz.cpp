// The container walk on arbitrary bytes (walk_input.h), each reader in turn.
#include "walk_input.h"

static const char *const NAMES[] = { "f.zip", "f.lzh", "f.img", "f.exe", "f.tgz", "f.7z",
                                     "f.iso", "f.rar", "f.cab", "f.com.gz", "f.hdi", "f.nhd",
                                     "f.d88", "f.imd", "f.bin" };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    walk_input(data, size, NAMES, sizeof NAMES / sizeof NAMES[0]);
    return 0;
}
