// The readers linked in, for the tests and the fuzzers.
#include "readers.h"

bool load_readers()
{
    return true;
}
