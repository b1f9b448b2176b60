#include <string.h>

#include "format_table.h"
#include "name_match.h"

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

const ContainerFormat *format_of_name(const char *name)
{
    const char *dot = strrchr(name, '.');
    if (dot == nullptr)
        return nullptr;
    for (const ContainerFormat *const *format = CONTAINER_FORMATS; *format != nullptr; ++format)
        for (const char *const *suffix = (*format)->suffixes; *suffix != nullptr; ++suffix)
            if (names_equal_nocase(dot, *suffix))
                return *format;
    return nullptr;
}
