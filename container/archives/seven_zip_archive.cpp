/*
 * Finds, checks and reads the header of a 7z archive, and reports what memory its decoders
 * declare. seven_zip_archive_open has read_next_header load the header's bytes, parses them, and
 * when they turn out to be encoded has decode_header unpack them and parses the result. The
 * archive owns the current bytes throughout, so a close must follow even a failed open. The memory
 * queries take the same figures from seven_zip_folder_memory, one before the header is decoded,
 * the other over the folders of an open archive.
 */
#include <stdlib.h>
#include <string.h>

#include "crc32.h"
#include "seven_zip_archive.h"
#include "seven_zip_folder.h"

static const unsigned char SIGNATURE[] = { '7', 'z', 0xBC, 0xAF, 0x27, 0x1C };

static uint64_t read_le(const unsigned char *bytes, unsigned count)
{
    uint64_t value = 0;
    // Goes from the last byte down, the lowest byte coming first: 34 12 gives 0x12, then 0x1234. A
    // count above 8 would push the highest bytes out.
    for (unsigned i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

bool seven_zip_signed(const ByteSource *source)
{
    unsigned char start[sizeof SIGNATURE];
    return source_copy_exactly(source, 0, start, sizeof start)
        && memcmp(start, SIGNATURE, sizeof SIGNATURE) == 0;
}

// Decodes folder 0 of an encoded header into a new block of bytes.
static bool decode_header(const SevenZipHeader *header, const ByteSource *source,
                          uint64_t memory_max, unsigned char **bytes, size_t *size)
{
    const SevenZipFolder *folder = &header->folders[0];
    uint64_t decoded_size = seven_zip_folder_size(header, folder);
    uint64_t declared = 0, filled = 0;
    seven_zip_folder_memory(header, folder, &declared, &filled);
    // Checked before anything is allocated; the size limit also keeps the cast to size_t exact.
    if (decoded_size == 0 || decoded_size > SEVEN_ZIP_HEADER_MAX || declared > memory_max)
        return false;
    unsigned char *decoded = static_cast<unsigned char *>(malloc(static_cast<size_t>(decoded_size)));
    SevenZipFolderDecoder *decoder = nullptr;
    bool whole = decoded != nullptr
              && seven_zip_folder_open(&decoder, header, folder, source, memory_max) == DECODE_OK;
    size_t at = 0;
    // Each call asks for no more than the bytes still missing, which keeps the memcpy inside
    // `decoded`. A stream that fails early clears `whole`, so a partly filled buffer is never
    // handed out.
    while (whole && at < decoded_size) {
        const unsigned char *data = nullptr;
        size_t length = 0;
        whole = seven_zip_folder_next(decoder, static_cast<size_t>(decoded_size - at), &data, &length)
             == DECODE_OK;
        if (whole) {
            memcpy(decoded + at, data, length);
            at += length;
        }
    }
    seven_zip_folder_close(decoder);
    if (whole && folder->crc_defined)
        whole = crc32_update(CRC32_START, decoded, at) == folder->crc;
    if (!whole) {
        free(decoded);
        return false;
    }
    *bytes = decoded;
    *size = at;
    return true;
}

// The header's bytes, read at its place and checked; `packed_end` is where
// it starts.
static bool read_next_header(SevenZipArchive *archive, const ByteSource *source, size_t *size,
                             uint64_t *packed_end)
{
    unsigned char start[SEVEN_ZIP_SIGNATURE_HEADER_SIZE];
    // Bytes 12 to 31 hold the header's offset, its length and its CRC; the CRC at byte 8 covers
    // those 20 bytes, so they are checked before use.
    if (!source_copy_exactly(source, 0, start, sizeof start)
        || memcmp(start, SIGNATURE, sizeof SIGNATURE) != 0 || start[6] != 0
        || crc32_update(CRC32_START, start + 12, 20) != read_le(start + 8, 4))
        return false;
    uint64_t offset = read_le(start + 12, 8);
    uint64_t length = read_le(start + 20, 8);
    uint64_t room = source->size - SEVEN_ZIP_SIGNATURE_HEADER_SIZE;
    // Compared by subtraction because offset + length could wrap. In a file of 1000 bytes `room`
    // is 968: offset 900 with length 68 fits, with 69 it does not.
    if (offset > room || length > room - offset || length > SEVEN_ZIP_HEADER_MAX)
        return false;
    *packed_end = SEVEN_ZIP_SIGNATURE_HEADER_SIZE + offset;
    *size = static_cast<size_t>(length);
    // One byte is asked for when the length is 0, so that null can only mean a failed allocation.
    // The block belongs to the archive even if a check below fails.
    archive->bytes = static_cast<unsigned char *>(malloc(length == 0 ? 1 : *size));
    return archive->bytes != nullptr
        && source_copy_exactly(source, *packed_end, archive->bytes, *size)
        && crc32_update(CRC32_START, archive->bytes, *size) == read_le(start + 28, 4);
}

bool seven_zip_archive_open(SevenZipArchive *archive, const ByteSource *source, uint64_t memory_max)
{
    *archive = SevenZipArchive{};
    if (source->size < SEVEN_ZIP_SIGNATURE_HEADER_SIZE)
        return false;
    size_t size = 0;
    uint64_t packed_end = 0;
    if (!read_next_header(archive, source, &size, &packed_end))
        return false;
    if (size == 0)
        return true; // an empty archive: no header at all
    // The first pass parses the bytes as stored, a second one the decoded bytes. If those are
    // encoded again, `encodings` has reached the limit of 1 and the open fails.
    for (unsigned encodings = 0;; ++encodings) {
        SevenZipHeader *header = &archive->header;
        header->pack_start = SEVEN_ZIP_SIGNATURE_HEADER_SIZE;
        if (!seven_zip_header_read(header, archive->bytes, size, packed_end))
            return false;
        if (!header->encoded)
            return true;
        unsigned char *decoded = nullptr;
        // decode_header reads folder 0 without looking at the count, so exactly one folder is
        // required first.
        if (encodings == SEVEN_ZIP_ENCODINGS_MAX || header->folder_count != 1
            || seven_zip_folder_coding(header, &header->folders[0]) != SEVEN_ZIP_DECODABLE
            || !decode_header(header, source, memory_max, &decoded, &size))
            return false;
        // Freed only now, since decoding still needed the folder tables; the decoded block then
        // takes the place of the old bytes.
        seven_zip_header_free(header);
        free(archive->bytes);
        archive->bytes = decoded;
    }
}

void seven_zip_archive_close(SevenZipArchive *archive)
{
    seven_zip_header_free(&archive->header);
    free(archive->bytes);
    archive->bytes = nullptr;
}

// The largest declared by an encoded header's decoder, when it is more
// than `memory_max`, or 0.
static uint64_t encoded_header_memory(const ByteSource *source, uint64_t memory_max)
{
    SevenZipArchive archive = {};
    size_t size = 0;
    uint64_t packed_end = 0, declared = 0, filled = 0;
    SevenZipHeader *header = &archive.header;
    header->pack_start = SEVEN_ZIP_SIGNATURE_HEADER_SIZE;
    // Any step that fails leaves `declared` at 0, so a damaged header is reported as 0 here and
    // refused by the open itself.
    if (read_next_header(&archive, source, &size, &packed_end) && size > 0
        && seven_zip_header_read(header, archive.bytes, size, packed_end) && header->encoded
        && header->folder_count == 1)
        seven_zip_folder_memory(header, &header->folders[0], &declared, &filled);
    seven_zip_archive_close(&archive);
    // The same comparison as in decode_header: a header declaring exactly `memory_max` gives 0 and
    // may be decoded.
    return declared > memory_max ? declared : 0;
}

DecoderMemory seven_zip_encoded_header_memory(const ByteSource *source, uint64_t memory_max)
{
    DecoderMemory memory = { 0, 0, 0 };
    if (seven_zip_signed(source))
        memory.declared = encoded_header_memory(source, memory_max);
    return memory;
}

DecoderMemory seven_zip_folders_memory(const SevenZipArchive *archive)
{
    DecoderMemory memory = { 0, 0, 0 };
    const SevenZipHeader *header = &archive->header;
    for (uint32_t i = 0; i < header->folder_count; ++i) {
        uint64_t declared = 0, filled = 0;
        seven_zip_folder_memory(header, &header->folders[i], &declared, &filled);
        // The two maxima are taken apart and may come from different folders: 10 and 4, then 6 and
        // 5, give 10 declared and 5 filled.
        if (declared > memory.declared)
            memory.declared = declared;
        if (filled > memory.filled)
            memory.filled = filled;
    }
    // Added once, after the loop, so an archive without folders still counts its header.
    uint64_t held = header->size + seven_zip_header_memory(header);
    memory.declared += held;
    memory.filled += held;
    return memory;
}
