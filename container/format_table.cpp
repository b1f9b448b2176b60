#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "format_table.h"
#include "pathtext.h"

// Each defined in a file of its own.
extern const ContainerFormat LIBARCHIVE_FORMAT;        // .zip .rar .cab .tar .tgz ...
extern const ContainerFormat SEVEN_ZIP_FORMAT;         // .7z
extern const ContainerFormat COMPRESSED_STREAM_FORMAT; // .gz .bz2 .xz .zst
extern const ContainerFormat RAW_DISK_FORMAT;          // .img .ima .vfd .dsk .flp .hdm
extern const ContainerFormat ISO_FORMAT;               // .iso
extern const ContainerFormat LZH_FORMAT;               // .lzh .lha
extern const ContainerFormat ARJ_FORMAT;               // .arj
extern const ContainerFormat PROGRAM_FORMAT;           // .exe
extern const ContainerFormat CD_SECTORS_FORMAT;        // .bin
extern const ContainerFormat ANEX86_FORMAT;            // .fdi .hdi
extern const ContainerFormat NHD_FORMAT;               // .nhd
extern const ContainerFormat D88_FORMAT;               // .d88 .d77 .d68
extern const ContainerFormat IMD_FORMAT;               // .imd
extern const ContainerFormat VHD_FORMAT;               // .vhd
extern const ContainerFormat VMDK_FORMAT;              // .vmdk
extern const ContainerFormat QCOW_FORMAT;              // .qcow .qcow2
extern const ContainerFormat VDI_FORMAT;               // .vdi
extern const ContainerFormat TELEDISK_FORMAT;          // .td0

const ContainerFormat *const CONTAINER_FORMATS[] = {
    &LIBARCHIVE_FORMAT, &SEVEN_ZIP_FORMAT, &COMPRESSED_STREAM_FORMAT, &RAW_DISK_FORMAT, &ISO_FORMAT, &LZH_FORMAT,
    &ARJ_FORMAT,        &PROGRAM_FORMAT, &CD_SECTORS_FORMAT, &ANEX86_FORMAT, &NHD_FORMAT,
    &D88_FORMAT,        &IMD_FORMAT, &VHD_FORMAT, &VMDK_FORMAT, &QCOW_FORMAT, &VDI_FORMAT,
    &TELEDISK_FORMAT, nullptr,
};

// The rows' suffixes in lower case, sorted: a name's row is found by its
// last dot's suffix folded to lower case, in a few comparisons. Built once,
// on first use, by pthread_once (a function's static would make it so too,
// but through libstdc++, which the tool does not link: readers.h says why),
// and only read after.
enum { SUFFIX_BYTES_MAX = 8, SUFFIXES_MAX = 64 };

struct SuffixRow {
    char suffix[SUFFIX_BYTES_MAX]; // with its dot and a terminator
    const ContainerFormat *format;
};

struct SuffixIndex {
    SuffixRow rows[SUFFIXES_MAX];
    size_t count;
};

static int compare_rows(const void *a, const void *b)
{
    return strcmp(static_cast<const SuffixRow *>(a)->suffix,
                  static_cast<const SuffixRow *>(b)->suffix);
}

// A suffix too long for the index, or one past its rows, would never be
// found: the table's test looks every one up.
static SuffixIndex suffix_index;
static pthread_once_t index_built = PTHREAD_ONCE_INIT;

static void index_suffixes()
{
    for (const ContainerFormat *const *format = CONTAINER_FORMATS; *format != nullptr; ++format)
        for (const char *const *suffix = (*format)->suffixes; *suffix != nullptr; ++suffix)
            if (strlen(*suffix) < SUFFIX_BYTES_MAX && suffix_index.count < SUFFIXES_MAX) {
                strcpy(suffix_index.rows[suffix_index.count].suffix, *suffix);
                suffix_index.rows[suffix_index.count++].format = *format;
            }
    qsort(suffix_index.rows, suffix_index.count, sizeof suffix_index.rows[0], compare_rows);
}

// Every suffix is ASCII: a byte that is not cannot match, folded or not,
// so folding the ASCII letters alone answers as a case-blind comparison.
const ContainerFormat *format_of_name(const char *name)
{
    pthread_once(&index_built, index_suffixes);
    const char *dot = strrchr(name, '.');
    if (dot == nullptr)
        return nullptr;
    SuffixRow wanted = {};
    for (size_t i = 0; dot[i] != '\0'; ++i) {
        if (i + 1 == SUFFIX_BYTES_MAX)
            return nullptr;
        wanted.suffix[i] = ascii_lower(dot[i]);
    }
    const void *found = bsearch(&wanted, suffix_index.rows, suffix_index.count, sizeof suffix_index.rows[0], compare_rows);
    return found != nullptr ? static_cast<const SuffixRow *>(found)->format : nullptr;
}
