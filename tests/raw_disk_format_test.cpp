#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fat_bytes.h"
#include "row_driver.h"

namespace {

enum {
    IMAGE_BYTES = 40 * 1024,   // past the first ISO 9660 volume descriptor
    SIGNATURE_AT = 510,
    ISO_IDENTIFIER_AT = 16 * 2048 + 1,
    RAW_MODE_AT = 15
};

struct SignCase {
    std::string what;
    std::string image;
    const char *answer;
};

// The fields a FAT boot sector's BPB holds, each in its range, of a volume
// of one sector: no volume holds in it.
std::string bpb_alone()
{
    std::string image(IMAGE_BYTES, '\0');
    put16(image, 11, 512);
    image[13] = 1;        // sectors per cluster
    put16(image, 14, 1);  // reserved sectors
    image[16] = 2;        // FATs
    put16(image, 19, 1);  // sectors
    image[21] = '\xF0';   // media
    put16(image, 22, 1);  // sectors per FAT
    return image;
}

std::vector<SignCase> sign_cases()
{
    const std::string zeros(IMAGE_BYTES, '\0');
    std::string signature = zeros, half_signature = zeros;
    signature.replace(SIGNATURE_AT, 2, "\x55\xAA", 2);
    half_signature[SIGNATURE_AT] = '\x55';
    std::string iso = zeros, not_iso = zeros;
    iso.replace(ISO_IDENTIFIER_AT, 5, "CD001");
    not_iso.replace(ISO_IDENTIFIER_AT, 5, "CD002");
    std::string sync = zeros, sync_mode0 = zeros;
    sync.replace(1, 10, std::string(10, '\xFF'));
    sync[RAW_MODE_AT] = 1;
    sync_mode0.replace(1, 10, std::string(10, '\xFF'));
    std::vector<SignCase> cases = {
        { "zeros", zeros, "NOT_OF_FORMAT\n" },
        { "the boot signature 55 AA", signature, "FAILED\n" },
        { "its first byte alone", half_signature, "NOT_OF_FORMAT\n" },
        { "an ISO 9660 identifier", iso, "FAILED\n" },
        { "another identifier there", not_iso, "NOT_OF_FORMAT\n" },
        { "a raw Mode 1 sector's sync", sync, "FAILED\n" },
        { "the sync of a mode no file system uses", sync_mode0, "NOT_OF_FORMAT\n" },
        { "a BPB's fields", bpb_alone(), "FAILED\n" },
    };
    std::string three_fats = bpb_alone();
    three_fats[16] = 3; // mkfs.fat -f 3 writes such volumes
    cases.push_back({ "a BPB of 3 FATs", three_fats, "FAILED\n" });
    // Each field of the BPB out of its range makes it none.
    struct Field {
        const char *what;
        size_t at;
        unsigned value;
        bool wide;
    };
    const Field fields[] = {
        { "128 bytes a sector", 11, 128, true },   { "8192 bytes a sector", 11, 8192, true },
        { "a sector of 513 bytes", 11, 513, true }, { "3 sectors a cluster", 13, 3, false },
        { "no reserved sector", 14, 0, true },      { "no FAT", 16, 0, false },
        { "media F1", 21, 0xF1, false },
    };
    for (const Field &field : fields) {
        std::string image = bpb_alone();
        if (field.wide)
            put16(image, field.at, field.value);
        else
            image[field.at] = static_cast<char>(field.value);
        cases.push_back({ std::string("a BPB of ") + field.what, image, "NOT_OF_FORMAT\n" });
    }
    return cases;
}

TEST(RawDiskFormat, IsNoContainerWithoutADisksSigns)
{
    for (const SignCase &c : sign_cases())
        EXPECT_EQ(c.answer, run_text(drive_row("x.img", c.image))) << c.what;
}

} // namespace
