#include "byte_pull.h"

static DecodeResult pull_coded(void *stage, size_t wanted, const unsigned char **data,
                               size_t *length)
{
    long taken = coded_take(static_cast<CodedInput *>(stage), wanted, data);
    if (taken == CODED_END)
        return DECODE_END;
    if (taken < 0)
        return DECODE_UNREADABLE;
    *length = static_cast<size_t>(taken);
    return DECODE_OK;
}

BytePull coded_pull(CodedInput *input)
{
    return BytePull{ pull_coded, input };
}
