/*
 * Parses the bytes of a 7z header in one forward pass of a cursor, filling the tables of
 * SevenZipHeader. The first id picks a plain header or an encoded one, and both go through
 * read_streams. Sections come in a fixed order because each builds on the last: folders claim pack
 * streams by a running index, output sizes are counted from the folders, and entries are cut out
 * of those sizes. A section's reader eats its own end id, and its caller reads the id that
 * follows. Failure is kept in the cursor's `bad` flag, which the loops test and
 * seven_zip_header_read turns into its result.
 */
#include <stdlib.h>
#include <string.h>

#include "seven_zip_files.h"
#include "seven_zip_header.h"

// Turns the list of sizes into absolute offsets: the pack streams lie back to back, so each offset
// is the one before plus its size.
static void read_pack_info(SevenZipCursor *cursor, SevenZipHeader *header, uint64_t packed_end)
{
    uint64_t position = header_number(cursor);
    header->pack_count = static_cast<uint32_t>(header_count(cursor, SEVEN_ZIP_FOLDERS_MAX));
    header->pack_offsets = static_cast<uint64_t *>(header_table(cursor, header->pack_count, 8));
    header->pack_sizes = static_cast<uint64_t *>(header_table(cursor, header->pack_count, 8));
    // Compared by subtraction so that a huge `position` cannot wrap a sum. This relies on the
    // caller's promise that `pack_start` is at most `packed_end`.
    if (cursor->bad || position > packed_end - header->pack_start) {
        cursor->bad = true;
        return;
    }
    uint64_t offset = header->pack_start + position;
    for (;;) {
        uint64_t id = header_number(cursor);
        if (id == ID_END || cursor->bad)
            return;
        if (id != ID_SIZE) {
            header_skip_property(cursor); // the pack streams' CRCs: the folders' are checked
            continue;
        }
        for (uint32_t i = 0; i < header->pack_count && !cursor->bad; ++i) {
            uint64_t size = header_number(cursor);
            // `offset` stays at or below `packed_end` as long as nothing is bad, so the
            // subtraction cannot wrap. With 100 bytes left, a size of 100 passes and 101 is
            // damage.
            if (size > packed_end - offset)
                cursor->bad = true;
            header->pack_offsets[i] = offset;
            header->pack_sizes[i] = size;
            offset += size;
        }
    }
}

// Room for `more` items of `size` bytes after the `used` of `*items`,
// which grows as the folders are read.
static bool make_room(SevenZipCursor *cursor, void **items, uint32_t *capacity, uint32_t used, unsigned more,
                      size_t size)
{
    // Asking again for room that is there costs nothing, so callers ask before every folder. An
    // array may move here: pointers into it must be taken after the call.
    if (used + more <= *capacity)
        return true;
    // One growth is enough: `used` is within the capacity and `more` is at most 64 in the calls
    // here, well under the 256 added. Capacities run 0, 256, 768, 1792. The new part is not
    // cleared, so callers set what they use.
    uint32_t grown = *capacity * 2 + 256;
    void *moved = realloc(*items, static_cast<size_t>(grown) * size);
    if (moved == nullptr) {
        // The old array is still in `*items` after a failed realloc, and seven_zip_header_free
        // releases it.
        cursor->bad = true;
        return false;
    }
    *items = moved;
    *capacity = grown;
    return true;
}

// The room each of the growing tables has.
struct Capacities {
    uint32_t coders, bound, packed;
};

// The folder's inputs and outputs: every input bound to an output, or
// reading a pack stream; every output but one bound once.
static void read_bindings(SevenZipCursor *cursor, SevenZipHeader *header, SevenZipFolder *folder,
                          Capacities *room)
{
    // Room for `in_total` pack inputs is more than the folder may need, but their number is known
    // only after the bind pairs. Both arrays are grown before the pointers below are taken.
    if (!make_room(cursor, reinterpret_cast<void **>(&header->bound_outs), &room->bound,
                   header->bound_total, folder->in_total, 1)
        || !make_room(cursor, reinterpret_cast<void **>(&header->packed_ins), &room->packed,
                      header->packed_total, folder->in_total, 1))
        return;
    folder->bound_first = header->bound_total;
    folder->packed_first = header->packed_total;
    uint8_t *bound_out = header->bound_outs + folder->bound_first;
    uint8_t *packed_in = header->packed_ins + folder->packed_first;
    bool out_bound[SEVEN_ZIP_FOLDER_STREAMS_MAX] = {};
    memset(bound_out, SEVEN_ZIP_NOT_BOUND, folder->in_total);
    // `out_total` is at least 1 here, since read_folder rejects a folder with no coders and a
    // coder with no outputs. With one pair fewer than outputs, and no output bound twice, exactly
    // one output stays free.
    unsigned bind_count = folder->out_total - 1u;
    for (unsigned i = 0; i < bind_count && !cursor->bad; ++i) {
        uint64_t in = header_number(cursor);
        uint64_t out = header_number(cursor);
        // The ranges are tested first, as the other two tests index by them.
        if (in >= folder->in_total || out >= folder->out_total || out_bound[out]
            || bound_out[in] != SEVEN_ZIP_NOT_BOUND) {
            cursor->bad = true;
            return;
        }
        bound_out[in] = static_cast<uint8_t>(out);
        out_bound[out] = true;
    }
    // As many pairs as inputs would leave no input to read a pack stream.
    if (cursor->bad || folder->in_total <= bind_count) {
        cursor->bad = true;
        return;
    }
    // With 5 inputs and 2 outputs there is 1 pair, so 4 inputs read pack streams.
    folder->packed_count = static_cast<uint8_t>(folder->in_total - bind_count);
    // A single pack stream has its input left unwritten in the header: it is the one no pair took.
    // With several, the header lists their inputs in pack stream order.
    if (folder->packed_count == 1) {
        for (unsigned in = 0; in < folder->in_total; ++in)
            if (bound_out[in] == SEVEN_ZIP_NOT_BOUND)
                packed_in[0] = static_cast<uint8_t>(in);
    } else {
        for (unsigned i = 0; i < folder->packed_count && !cursor->bad; ++i) {
            uint64_t in = header_number(cursor);
            if (in >= folder->in_total || bound_out[in] != SEVEN_ZIP_NOT_BOUND)
                cursor->bad = true;
            else
                packed_in[i] = static_cast<uint8_t>(in);
        }
    }
    for (unsigned out = 0; out < folder->out_total; ++out)
        if (!out_bound[out])
            folder->main_out = static_cast<uint8_t>(out);
    // Only the pack inputs in use are counted, so the next folder's follow directly and may reuse
    // the spare room.
    header->bound_total += folder->in_total;
    header->packed_total += folder->packed_count;
}

// Numbers the coders' inputs and outputs across the whole folder, which is how the bind pairs name
// them. A coder of 1 input and 1 output, then one of 4 and 1, get `in_first` 0 and 1, `out_first`
// 0 and 1, and totals of 5 and 2.
static void read_folder(SevenZipCursor *cursor, SevenZipHeader *header, SevenZipFolder *folder,
                        Capacities *room)
{
    folder->coder_count = static_cast<uint8_t>(header_count(cursor, SEVEN_ZIP_CODERS_MAX));
    if (folder->coder_count == 0
        || !make_room(cursor, reinterpret_cast<void **>(&header->coders), &room->coders,
                      header->coder_total, folder->coder_count, sizeof(SevenZipCoder))) {
        cursor->bad = true;
        return;
    }
    folder->coder_first = header->coder_total;
    unsigned in_total = 0, out_total = 0;
    for (unsigned i = 0; i < folder->coder_count && !cursor->bad; ++i) {
        // Room for all of the folder's coders was made above, so this pointer holds through the
        // loop.
        SevenZipCoder *coder = &header->coders[header->coder_total++];
        *coder = SevenZipCoder{};
        unsigned flags = header_byte(cursor);
        unsigned id_size = flags & 0x0F;
        // 0x80: alternative methods, which no 7-Zip writes; 0x40 is reserved.
        if (id_size > 8 || (flags & 0xC0) != 0) {
            cursor->bad = true;
            return;
        }
        // The id's bytes 03 01 01 become 0x030101. Eight bytes, the most let through above, just
        // fill the 64 bits.
        for (unsigned b = 0; b < id_size; ++b)
            coder->method = coder->method << 8 | header_byte(cursor);
        uint64_t ins = 1, outs = 1;
        if (flags & 0x10) {
            ins = header_count(cursor, SEVEN_ZIP_FOLDER_STREAMS_MAX);
            outs = header_count(cursor, SEVEN_ZIP_FOLDER_STREAMS_MAX);
        }
        if (flags & 0x20) {
            uint64_t size = header_number(cursor);
            // Checked before the cursor moves, so it cannot step past the header's end. The
            // properties are not copied: the coder keeps their place in the header's bytes, which
            // must therefore outlive it.
            if (size > header_left(cursor)) {
                cursor->bad = true;
                return;
            }
            coder->properties_offset = static_cast<uint32_t>(cursor->at - header->bytes);
            coder->properties_size = static_cast<uint32_t>(size);
            cursor->at += size;
        }
        coder->in_first = static_cast<uint8_t>(in_total);
        coder->out_first = static_cast<uint8_t>(out_total);
        coder->in_count = static_cast<uint8_t>(ins);
        coder->out_count = static_cast<uint8_t>(outs);
        in_total += static_cast<unsigned>(ins);
        out_total += static_cast<unsigned>(outs);
        // Tested after each coder, so a folder that passes has indexes that fit the 8-bit fields
        // and the fixed array in read_bindings.
        if (in_total > SEVEN_ZIP_FOLDER_STREAMS_MAX || out_total > SEVEN_ZIP_FOLDER_STREAMS_MAX
            || outs == 0)
            cursor->bad = true;
    }
    folder->in_total = static_cast<uint8_t>(in_total);
    folder->out_total = static_cast<uint8_t>(out_total);
    if (!cursor->bad)
        read_bindings(cursor, header, folder, room);
}

// Reads the folders, then the sizes of their outputs, then the folders' CRCs if there are any. The
// sizes can come only after the last folder, when the number of outputs is known.
static void read_unpack_info(SevenZipCursor *cursor, SevenZipHeader *header)
{
    if (header_number(cursor) != ID_FOLDER) {
        cursor->bad = true;
        return;
    }
    header->folder_count = static_cast<uint32_t>(header_count(cursor, SEVEN_ZIP_FOLDERS_MAX));
    if (header_byte(cursor) != 0) { // the folders kept in another stream: no 7-Zip writes that
        cursor->bad = true;
        return;
    }
    header->folders = static_cast<SevenZipFolder *>(
        header_table(cursor, header->folder_count, sizeof(SevenZipFolder)));
    Capacities room = {};
    uint32_t pack_next = 0;
    uint64_t out_sum = 0;
    for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i) {
        SevenZipFolder *folder = &header->folders[i];
        read_folder(cursor, header, folder, &room);
        folder->pack_first = pack_next;
        folder->unpack_first = static_cast<uint32_t>(out_sum);
        // The count that holds when no substreams follow; read_substreams overwrites it if the
        // header gives counts.
        folder->entry_count = 1;
        pack_next += folder->packed_count;
        out_sum += folder->out_total;
        // A folder that was read takes at least one pack stream, so folders without pack info end
        // here as damage.
        if (pack_next > header->pack_count)
            cursor->bad = true;
    }
    if (cursor->bad || header_number(cursor) != ID_UNPACK_SIZES) {
        cursor->bad = true;
        return;
    }
    // One size for every output, those between coders too. Folders of 2 outputs and 1 output start
    // at 0 and 2 in this table.
    header->unpack_sizes = static_cast<uint64_t *>(header_table(cursor, out_sum, 8));
    for (uint64_t i = 0; i < out_sum && !cursor->bad; ++i)
        header->unpack_sizes[i] = header_number(cursor);
    for (;;) {
        uint64_t id = header_number(cursor);
        if (id == ID_END || cursor->bad)
            return;
        if (id != ID_CRC) {
            header_skip_property(cursor);
            continue;
        }
        bool *defined = static_cast<bool *>(header_table(cursor, header->folder_count, sizeof(bool)));
        uint32_t *crcs = static_cast<uint32_t *>(header_table(cursor, header->folder_count, 4));
        if (!cursor->bad)
            header_digests(cursor, header->folder_count, defined, crcs);
        for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i) {
            header->folders[i].crc_defined = defined[i];
            header->folders[i].crc = crcs[i];
        }
        // Freed on each pass, whether the digests were read or not.
        free(defined);
        free(crcs);
    }
}

uint64_t seven_zip_folder_size(const SevenZipHeader *header, const SevenZipFolder *folder)
{
    return header->unpack_sizes[folder->unpack_first + folder->main_out];
}


// Splits each folder's size among its entries. The header writes all sizes but the last, which is
// what remains: 100 bytes in three entries, with 30 and 50 written, leave 20.
static void read_entry_sizes(SevenZipCursor *cursor, SevenZipHeader *header, SevenZipEntries *entries, bool sized)
{
    uint64_t at = 0;
    for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i) {
        const SevenZipFolder *folder = &header->folders[i];
        if (folder->entry_count == 0)
            continue;
        uint64_t left = seven_zip_folder_size(header, folder);
        for (uint32_t k = 1; k < folder->entry_count && !cursor->bad; ++k) {
            // Without written sizes a folder of several entries cannot be split: with 100 left,
            // 101 is tried and the check below fails it. A folder of one entry does not enter this
            // loop.
            uint64_t size = sized ? header_number(cursor) : left + 1;
            if (size > left)
                cursor->bad = true;
            else
                left -= size;
            entries->sizes[at++] = size;
        }
        entries->sizes[at++] = left;
    }
}

static void read_substreams(SevenZipCursor *cursor, SevenZipHeader *header, SevenZipEntries *entries)
{
    uint64_t id = header_number(cursor);
    if (id == ID_ENTRY_COUNTS) {
        for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i)
            header->folders[i].entry_count = static_cast<uint32_t>(header_count(cursor, SEVEN_ZIP_FILES_MAX));
        id = header_number(cursor);
    }
    // The header gives digests only for entries whose CRC is not already the folder's. Folders of
    // 1 entry with a CRC, 3 entries and none make 4 entries and 3 digests to read.
    uint64_t count = 0, unknown_crcs = 0;
    for (uint32_t i = 0; i < header->folder_count; ++i) {
        const SevenZipFolder *folder = &header->folders[i];
        count += folder->entry_count;
        if (folder->entry_count != 1 || !folder->crc_defined)
            unknown_crcs += folder->entry_count;
    }
    // Checked before the tables are sized by it. The sum itself cannot wrap: it adds up to 2^20
    // counts of 32 bits in 64.
    if (count > SEVEN_ZIP_FILES_MAX)
        cursor->bad = true;
    entries->count = count;
    entries->sizes = static_cast<uint64_t *>(header_table(cursor, count, 8));
    entries->crcs = static_cast<uint32_t *>(header_table(cursor, count, 4));
    entries->defined = static_cast<bool *>(header_table(cursor, count, sizeof(bool)));
    // Leaves before the two local tables exist; those in `entries` are freed by whoever passed it
    // in.
    if (cursor->bad)
        return;
    read_entry_sizes(cursor, header, entries, id == ID_SIZE);
    if (id == ID_SIZE)
        id = header_number(cursor);
    bool *defined = static_cast<bool *>(header_table(cursor, unknown_crcs, sizeof(bool)));
    uint32_t *crcs = static_cast<uint32_t *>(header_table(cursor, unknown_crcs, 4));
    bool digests_read = false;
    while (id != ID_END && !cursor->bad) {
        if (id == ID_CRC && !digests_read) {
            header_digests(cursor, static_cast<uint32_t>(unknown_crcs), defined, crcs);
            digests_read = true;
        } else {
            header_skip_property(cursor);
        }
        id = header_number(cursor);
    }
    // Goes over the folders in the order used for counting, so `at` and `unknown_at` stay within
    // their tables. `unknown_at` moves only for entries that take a digest from the list.
    uint64_t at = 0, unknown_at = 0;
    for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i) {
        const SevenZipFolder *folder = &header->folders[i];
        if (folder->entry_count == 1 && folder->crc_defined) {
            entries->defined[at] = true;
            entries->crcs[at++] = folder->crc;
            continue;
        }
        for (uint32_t k = 0; k < folder->entry_count; ++k, ++unknown_at, ++at) {
            // With no digest list these entries are marked as having no CRC, rather than a CRC of
            // 0.
            entries->defined[at] = digests_read && defined[unknown_at];
            entries->crcs[at] = digests_read ? crcs[unknown_at] : 0;
        }
    }
    free(defined);
    free(crcs);
}

// Without substreams, each folder is one entry.
static void folder_entries(SevenZipCursor *cursor, SevenZipHeader *header, SevenZipEntries *entries)
{
    entries->count = header->folder_count;
    entries->sizes = static_cast<uint64_t *>(header_table(cursor, entries->count, 8));
    entries->crcs = static_cast<uint32_t *>(header_table(cursor, entries->count, 4));
    entries->defined = static_cast<bool *>(header_table(cursor, entries->count, sizeof(bool)));
    for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i) {
        entries->sizes[i] = seven_zip_folder_size(header, &header->folders[i]);
        entries->defined[i] = header->folders[i].crc_defined;
        entries->crcs[i] = header->folders[i].crc;
    }
}

// Each section may be absent: `id` holds the id not yet used, and a section that does not match
// leaves it for the next test.
static void read_streams(SevenZipCursor *cursor, SevenZipHeader *header, SevenZipEntries *entries,
                         uint64_t packed_end)
{
    uint64_t id = header_number(cursor);
    if (id == ID_PACK_INFO) {
        read_pack_info(cursor, header, packed_end);
        id = header_number(cursor);
    }
    if (id == ID_UNPACK_INFO && !cursor->bad) {
        read_unpack_info(cursor, header);
        id = header_number(cursor);
    }
    // Past this point the folders' sizes are looked up, which needs complete tables.
    if (cursor->bad)
        return;
    if (id == ID_SUBSTREAMS) {
        read_substreams(cursor, header, entries);
        id = header_number(cursor);
    } else {
        folder_entries(cursor, header, entries);
    }
    if (id != ID_END)
        cursor->bad = true;
}


static void skip_archive_properties(SevenZipCursor *cursor)
{
    while (!cursor->bad && header_number(cursor) != ID_END)
        header_skip_property(cursor);
}

static void read_main_header(SevenZipCursor *cursor, SevenZipHeader *header, uint64_t packed_end)
{
    // Zeroed so that the frees at the end work on every path, even when no streams were read. The
    // tables live only until the files have been matched to their entries.
    SevenZipEntries entries = {};
    uint64_t id = header_number(cursor);
    if (id == ID_ARCHIVE_PROPERTIES) {
        skip_archive_properties(cursor);
        id = header_number(cursor);
    }
    if (id == ID_ADDITIONAL_STREAMS) // no 7-Zip writes them
        cursor->bad = true;
    if (id == ID_MAIN_STREAMS && !cursor->bad) {
        read_streams(cursor, header, &entries, packed_end);
        id = header_number(cursor);
    }
    if (id == ID_FILES && !cursor->bad) {
        seven_zip_read_files(cursor, header, &entries);
        id = header_number(cursor);
    } else if (entries.count != 0) {
        cursor->bad = true; // data no file names
    }
    if (id != ID_END)
        cursor->bad = true;
    free(entries.sizes);
    free(entries.crcs);
    free(entries.defined);
}

// Apart from `pack_start`, the header must come in zeroed: the totals are added to and the growing
// arrays reallocated from whatever it holds.
bool seven_zip_header_read(SevenZipHeader *header, const unsigned char *bytes, size_t size,
                           uint64_t packed_end)
{
    header->bytes = bytes;
    header->size = size;
    SevenZipCursor cursor = { bytes, bytes + size, false };
    uint64_t id = header_number(&cursor);
    if (id == ID_HEADER) {
        read_main_header(&cursor, header, packed_end);
    } else if (id == ID_ENCODED_HEADER) {
        header->encoded = true;
        SevenZipEntries entries = {};
        read_streams(&cursor, header, &entries, packed_end);
        // The entries are counted, not the folders, so a folder holding no entries does not matter
        // here.
        if (entries.count != 1)
            cursor.bad = true;
        free(entries.sizes);
        free(entries.crcs);
        free(entries.defined);
    } else {
        cursor.bad = true;
    }
    return !cursor.bad;
}

uint64_t seven_zip_header_memory(const SevenZipHeader *header)
{
    // 16 is an 8-byte offset and an 8-byte size for each pack stream. The counts are widened first
    // so that the products are taken in 64 bits.
    return uint64_t{ header->pack_count } * 16 + uint64_t{ header->folder_count } * sizeof(SevenZipFolder)
         + uint64_t{ header->coder_total } * sizeof(SevenZipCoder) + header->bound_total
         + header->packed_total + uint64_t{ header->file_count } * sizeof(SevenZipFile);
}

// Works on a header that was read only in part, as tables not reached are null. Clearing it makes
// a second call harmless, but also drops `pack_start`, to be set again before another read.
// `bytes` stays the caller's to free.
void seven_zip_header_free(SevenZipHeader *header)
{
    free(header->pack_offsets);
    free(header->pack_sizes);
    free(header->folders);
    free(header->coders);
    free(header->bound_outs);
    free(header->packed_ins);
    free(header->unpack_sizes);
    free(header->files);
    *header = SevenZipHeader{};
}

