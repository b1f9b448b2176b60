// The readers linked in, for the tests and the fuzzers.
#include "readers.h"

const char *load_readers()
{
    return nullptr;
}
