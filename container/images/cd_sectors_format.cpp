// CD images in raw 2352-byte sectors (.bin, and .iso or .img in that form):
// each sector's sync pattern, header and, in Mode 2, subheader lie around
// its 2048 bytes of data, which the view puts back in a row for the ISO 9660
// reading (disk_view.h).
#include <stdlib.h>
#include <string.h>

#include "cd_sectors_format.h"
#include "disks/disk_view.h"

enum {
    RAW_SECTOR_BYTES = 2352,
    DATA_SECTOR_BYTES = 2048,
    MODE_BYTE = 15,
    MODE1_DATA = 16,
    MODE2_DATA = 24,        // after the subheader
    MODE2_SUBMODE = 18,
    SUBMODE_FORM2 = 0x20    // 2324 bytes of data, no file system's
};

static const unsigned char SYNC[12] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };

struct CdSectors {
    const ByteSource *image;
    uint64_t cached;                 // the sector in `raw`, or UINT64_MAX
    unsigned char raw[RAW_SECTOR_BYTES];
};

// Where the data of the sector in `raw` starts, or -1 when it holds none a
// file system uses.
static int data_offset(const unsigned char *raw)
{
    if (memcmp(raw, SYNC, sizeof SYNC) != 0)
        return -1;
    if (raw[MODE_BYTE] == 1)
        return MODE1_DATA;
    if (raw[MODE_BYTE] == 2 && (raw[MODE2_SUBMODE] & SUBMODE_FORM2) == 0)
        return MODE2_DATA;
    return -1;
}

static long read_data(void *view, uint64_t offset, unsigned char *buffer, size_t length)
{
    CdSectors *sectors = static_cast<CdSectors *>(view);
    size_t done = 0;
    while (done < length) {
        uint64_t sector = (offset + done) / DATA_SECTOR_BYTES;
        size_t within = static_cast<size_t>((offset + done) % DATA_SECTOR_BYTES);
        if (sector != sectors->cached
            && !source_copy_exactly(sectors->image, sector * RAW_SECTOR_BYTES, sectors->raw,
                                    RAW_SECTOR_BYTES))
            return done > 0 ? static_cast<long>(done) : -1;
        sectors->cached = sector;
        int start = data_offset(sectors->raw);
        if (start < 0)
            return -1;
        size_t count = DATA_SECTOR_BYTES - within;
        if (count > length - done)
            count = length - done;
        memcpy(buffer + done, sectors->raw + start + within, count);
        done += count;
    }
    return static_cast<long>(done);
}

static void close_sectors(void *view)
{
    free(view);
}

static bool is_cd_sectors(const ByteSource *image)
{
    unsigned char start[MODE2_DATA];
    return image->size >= RAW_SECTOR_BYTES && source_copy_exactly(image, 0, start, sizeof start)
        && data_offset(start) >= 0;
}

ReaderResult cd_sectors_open(FormatReader *reader, ByteSource *image, const FormatOpening *opening)
{
    if (!is_cd_sectors(image))
        return READER_NOT_OF_FORMAT;
    CdSectors *sectors = static_cast<CdSectors *>(malloc(sizeof(CdSectors)));
    if (sectors == nullptr)
        return READER_FAILED;
    sectors->image = image;
    sectors->cached = UINT64_MAX;
    DiskView view = { read_data, close_sectors, sectors,
                      image->size / RAW_SECTOR_BYTES * DATA_SECTOR_BYTES,
                      { DATA_SECTOR_BYTES, 0, 0 } };
    return disk_view_open(reader, &view, opening);
}

static ReaderResult open_bin(FormatReader *reader, ByteSource *image, const FormatOpening *opening)
{
    return cd_sectors_open(reader, image, opening);
}

static const char *const SUFFIXES[] = { ".bin", nullptr };

// Many a .bin is no CD image: one without the sync pattern is no container.
extern const ContainerFormat CD_SECTORS_FORMAT = {
    SUFFIXES, true, open_bin, nullptr, nullptr, nullptr, nullptr,
};
