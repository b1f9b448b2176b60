/*
 * Decodes one 7z folder by turning its graph of coders into stages that pull bytes from one
 * another. Opening starts at the folder's main output and works back: output_of makes the stage
 * for a coder and asks input_of for its inputs, which leads either to another coder's output or to
 * a pack stream. Runs of filters and LZMA are folded into a single liblzma chain by lzma_chain.
 * Afterwards each read goes through stage_pull, which holds a stage to the size the header gives
 * its output. The decoder owns the stages and pack stream readers, and closing it frees them
 * together.
 */
#include <stdlib.h>
#include <string.h>

#include "bcj2.h"
#include "byte_pull.h"
#include "deflate.h"
#include "ppmd7.h"
#include "readers/library_codecs.h"
#include "seven_zip_folder.h"

// The methods, by their ids in 7z's headers.
enum : uint64_t {
    METHOD_COPY = 0x00,
    METHOD_DELTA = 0x03,
    METHOD_ARM64 = 0x0A,
    METHOD_LZMA2 = 0x21,
    METHOD_LZMA = 0x030101,
    METHOD_X86 = 0x03030103,
    METHOD_BCJ2 = 0x0303011B,
    METHOD_PPC = 0x03030205,
    METHOD_IA64 = 0x03030401,
    METHOD_ARM = 0x03030501,
    METHOD_ARMT = 0x03030701,
    METHOD_SPARC = 0x03030805,
    METHOD_PPMD = 0x030401,
    METHOD_DEFLATE = 0x040108,
    METHOD_DEFLATE64 = 0x040109,
    METHOD_BZIP2 = 0x040202,
    METHOD_AES = 0x06F10701
};

// liblzma's filter ids.
enum : uint64_t {
    LZMA_ID_DELTA = 0x03,
    LZMA_ID_X86 = 0x04,
    LZMA_ID_PPC = 0x05,
    LZMA_ID_IA64 = 0x06,
    LZMA_ID_ARM = 0x07,
    LZMA_ID_ARMT = 0x08,
    LZMA_ID_SPARC = 0x09,
    LZMA_ID_ARM64 = 0x0A,
    LZMA_ID_LZMA2 = 0x21,
    LZMA_ID_LZMA1_SIZED = 0x4000000000000002ull
};

enum {
    LZMA_CHAIN_MAX = 4,          // liblzma's filters in one chain, LZMA last
    LZMA_PROPERTIES_SIZE = 5,     // and PPMd's: its order, then its memory
    BCJ2_INPUTS = 4,
    LZMA2_DICTIONARY_MAX = 40,   // the largest dictionary byte
    STORED_CHUNK_MAX = 1 << 16,  // an LZMA2 stored chunk's bytes
    // A dictionary as big as a stored chunk, for the filters read over one.
    STORED_CHUNK_DICTIONARY = 10, // 128 KiB
    BZIP2_MEMORY = 4 << 20,      // libbz2's tables for its largest blocks
    DEFLATE64_WINDOW = 64 << 10
};

// The methods that are treated as filters: the check of a folder's coders, output_of and
// lzma_chain all go by this table through filter_id.
static const struct {
    uint64_t method;
    uint64_t lzma_id;
} LZMA_FILTERS[] = {
    { METHOD_DELTA, LZMA_ID_DELTA }, { METHOD_X86, LZMA_ID_X86 },   { METHOD_PPC, LZMA_ID_PPC },
    { METHOD_IA64, LZMA_ID_IA64 },   { METHOD_ARM, LZMA_ID_ARM },   { METHOD_ARMT, LZMA_ID_ARMT },
    { METHOD_SPARC, LZMA_ID_SPARC }, { METHOD_ARM64, LZMA_ID_ARM64 },
};

// 0 stands for "not a filter", which works because no row of the table has the id 0.
static uint64_t filter_id(uint64_t method)
{
    for (const auto &filter : LZMA_FILTERS)
        if (filter.method == method)
            return filter.lzma_id;
    return 0;
}

// A dictionary needs be no larger than what its coder decodes: what it
// declares, cut to that (a small archive's 16 MiB dictionary is set up in
// a fraction of the time), at least 4 KiB.
static uint32_t needed_dictionary(uint64_t declared, uint64_t decoded)
{
    // A declared 16 MiB with 100000 bytes to decode gives 100000, and 10 bytes to decode give
    // 4096. No match can reach back past the start of the output, so the cut loses nothing. The
    // declared size must fit 32 bits for the cast to hold.
    uint64_t needed = declared < decoded ? declared : decoded;
    return static_cast<uint32_t>(needed < 4096 ? 4096 : needed);
}

// Steps between powers of two and one and a half times them: 0 gives 2 << 11, or 4 KiB, 1 gives 3
// << 11, or 6 KiB, and 10 gives 2 << 16, or 128 KiB. Callers must keep bits at or below
// LZMA2_DICTIONARY_MAX, as larger values have no meaning here.
static uint64_t lzma2_dictionary(unsigned bits)
{
    return bits == LZMA2_DICTIONARY_MAX ? UINT32_MAX : static_cast<uint64_t>(2 | (bits & 1)) << (bits / 2 + 11);
}

static bool is_lzma(uint64_t method)
{
    return method == METHOD_LZMA || method == METHOD_LZMA2;
}

// STAGE_LIBRARY covers both a liblzma chain and bzip2; one such stage may stand for several
// coders.
enum StageKind { STAGE_COPY, STAGE_LIBRARY, STAGE_DEFLATE, STAGE_PPMD, STAGE_BCJ2, STAGE_STORED_CHUNKS };

// One coder's output (or, for STAGE_STORED_CHUNKS, an input dressed as
// LZMA2's stored chunks), pulled by the stage after it.
struct Stage {
    StageKind kind;
    uint64_t left;               // bytes still to hand out; the chunks' stage: unbounded
    BytePull input;
    CodedInput *coded;           // STAGE_DEFLATE: its pack stream
    // Of this and the next three, at most the one that fits the stage's kind is set; the rest stay
    // null.
    LibraryDecoder *library;
    DeflateState *deflate;
    Ppmd7State *ppmd;
    Bcj2State *bcj2;
    // STAGE_STORED_CHUNKS: the chunk being handed out.
    unsigned char chunk_head[3];
    size_t head_left;            // of chunk_head, still to hand out
    size_t chunk_left;           // of the chunk's bytes
    // Points into memory of the stage below, so nothing more is pulled from it until held_left is
    // down to 0.
    const unsigned char *held;   // bytes of the input not yet handed out
    size_t held_left;
    bool first_chunk_done;
    bool input_ended;
    bool end_marked;
    // Kept in the stage, as is lzma2_property, because the filter handed to the library points at
    // it.
    unsigned char lzma_properties[LZMA_PROPERTIES_SIZE + 8]; // LZMA's, and its size
    unsigned char lzma2_property;
};

// A coder makes at most one stage of its own and one of stored chunks below it.
enum { STAGES_MAX = SEVEN_ZIP_CODERS_MAX * 2 };

struct SevenZipFolderDecoder {
    const SevenZipHeader *header;
    const SevenZipFolder *folder;
    const ByteSource *source;
    uint64_t memory_max;
    unsigned stage_count;
    // Held inside the decoder so that their addresses stay put: a BytePull made over a stage keeps
    // a pointer to it.
    Stage stages[STAGES_MAX];
    // Marks coders already built into a stage. Each may be taken once, which is also what ends the
    // recursion when bind pairs form a loop.
    bool coder_used[SEVEN_ZIP_CODERS_MAX];
    CodedInput *packed[SEVEN_ZIP_FOLDER_STREAMS_MAX]; // one for each pack stream read
    BytePull output;
};

static const SevenZipCoder *coder_at(const SevenZipHeader *header, const SevenZipFolder *folder,
                                     unsigned index)
{
    return &header->coders[folder->coder_first + index];
}

static const unsigned char *properties_of(const SevenZipHeader *header, const SevenZipCoder *coder)
{
    return header->bytes + coder->properties_offset;
}

static uint32_t read_le32(const unsigned char *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
         | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// AES settles the answer at once, even after an unknown method, so a folder with both is reported
// as encrypted. An unknown method only changes the result and lets the search go on.
SevenZipCoding seven_zip_folder_coding(const SevenZipHeader *header, const SevenZipFolder *folder)
{
    SevenZipCoding coding = SEVEN_ZIP_DECODABLE;
    for (unsigned i = 0; i < folder->coder_count; ++i) {
        uint64_t method = coder_at(header, folder, i)->method;
        if (method == METHOD_AES)
            return SEVEN_ZIP_ENCRYPTED;
        bool known = method == METHOD_COPY || is_lzma(method) || filter_id(method) != 0
                  || method == METHOD_DEFLATE || method == METHOD_DEFLATE64
                  || method == METHOD_BZIP2 || method == METHOD_PPMD || method == METHOD_BCJ2;
        if (!known)
            coding = SEVEN_ZIP_UNKNOWN;
    }
    return coding;
}

// What one coder sets aside, from its properties: 0 for those that take
// next to nothing.
static uint64_t coder_memory(const SevenZipHeader *header, const SevenZipCoder *coder)
{
    const unsigned char *properties = properties_of(header, coder);
    switch (coder->method) {
    case METHOD_LZMA:
    case METHOD_PPMD:
        // LZMA's dictionary size and PPMd's memory size sit in the same place, the four
        // little-endian bytes after the first one. Fewer than five property bytes hold no such
        // size.
        return coder->properties_size >= LZMA_PROPERTIES_SIZE ? read_le32(properties + 1) : 0;
    case METHOD_LZMA2: {
        if (coder->properties_size < 1)
            return 0;
        unsigned bits = properties[0];
        if (bits > LZMA2_DICTIONARY_MAX) // no size: the decoder refuses it
            return 0;
        return lzma2_dictionary(bits);
    }
    case METHOD_BZIP2:
        return BZIP2_MEMORY;
    case METHOD_DEFLATE64:
        return DEFLATE64_WINDOW;
    default:
        return 0;
    }
}

// Adds up two figures over the coders: what their properties ask for, and how much of that their
// output could ever fill. A 64 MiB dictionary over 1 MiB of output adds 64 MiB to the first and 1
// MiB to the second.
void seven_zip_folder_memory(const SevenZipHeader *header, const SevenZipFolder *folder,
                             uint64_t *declared, uint64_t *filled)
{
    *declared = 0;
    *filled = 0;
    for (unsigned i = 0; i < folder->coder_count; ++i) {
        const SevenZipCoder *coder = coder_at(header, folder, i);
        uint64_t memory = coder_memory(header, coder);
        uint64_t decoded = header->unpack_sizes[folder->unpack_first + coder->out_first];
        *declared += memory;
        *filled += memory < decoded ? memory : decoded;
    }
}

// Declared ahead because lzma_chain puts it into a BytePull before its body is seen.
static DecodeResult stage_pull(void *opened, size_t wanted, const unsigned char **data,
                               size_t *length);

static DecodeResult pull_stored_chunks(Stage *stage, size_t wanted, const unsigned char **data,
                                       size_t *length);

// The bytes of the coder's `in`-th input of the folder, or of the output
// bound to it.
static bool input_of(SevenZipFolderDecoder *decoder, unsigned in, BytePull *pull);

// Takes the next free stage, which the calloc in seven_zip_folder_open left zeroed. It counts in
// stage_count from here on, so when a later step fails the caller just returns and closing the
// decoder cleans up.
static Stage *new_stage(SevenZipFolderDecoder *decoder, StageKind kind, uint64_t size)
{
    if (decoder->stage_count == STAGES_MAX)
        return nullptr;
    Stage *stage = &decoder->stages[decoder->stage_count++];
    stage->kind = kind;
    stage->left = size;
    return stage;
}

// The coder whose output is `out`, taken once: a coder reached twice is a
// loop of bind pairs.
static const SevenZipCoder *coder_of_output(SevenZipFolderDecoder *decoder, unsigned out)
{
    const SevenZipFolder *folder = decoder->folder;
    for (unsigned i = 0; i < folder->coder_count; ++i) {
        const SevenZipCoder *coder = coder_at(decoder->header, folder, i);
        if (out < coder->out_first || out >= coder->out_first + coder->out_count)
            continue;
        // The number of inputs has to match the method here, since output_of later reads in_first,
        // and for BCJ2 the three after it, without checking again.
        unsigned inputs = coder->method == METHOD_BCJ2 ? BCJ2_INPUTS : 1;
        if (decoder->coder_used[i] || coder->out_count != 1 || coder->in_count != inputs)
            return nullptr;
        decoder->coder_used[i] = true;
        return coder;
    }
    return nullptr;
}

static uint64_t size_of_output(const SevenZipFolderDecoder *decoder, unsigned out)
{
    return decoder->header->unpack_sizes[decoder->folder->unpack_first + out];
}

// The coder that writes the folder's input `in`, when one does.
static const SevenZipCoder *coder_writing(const SevenZipFolderDecoder *decoder, unsigned in)
{
    unsigned out = decoder->header->bound_outs[decoder->folder->bound_first + in];
    if (out == SEVEN_ZIP_NOT_BOUND)
        return nullptr;
    const SevenZipFolder *folder = decoder->folder;
    for (unsigned i = 0; i < folder->coder_count; ++i) {
        const SevenZipCoder *coder = coder_at(decoder->header, folder, i);
        if (out >= coder->out_first && out < coder->out_first + coder->out_count)
            return coder;
    }
    return nullptr;
}

// Takes a coder that lzma_chain reached by itself, without coder_of_output, so the same rules of
// one use, one input and one output are kept for it. The coder must belong to this folder, as its
// index comes from the distance to the folder's first.
static bool mark_used(SevenZipFolderDecoder *decoder, const SevenZipCoder *coder)
{
    unsigned index = static_cast<unsigned>(coder - coder_at(decoder->header, decoder->folder, 0));
    if (decoder->coder_used[index] || coder->in_count != 1 || coder->out_count != 1)
        return false;
    decoder->coder_used[index] = true;
    return true;
}

// A run of filters ending in LZMA or LZMA2 (or, when the run's last filter
// reads anything else, in that input dressed as LZMA2's stored chunks) as
// one chain of liblzma's.
static bool lzma_chain(SevenZipFolderDecoder *decoder, const SevenZipCoder *first, Stage **made)
{
    const SevenZipHeader *header = decoder->header;
    LibraryFilter filters[LZMA_CHAIN_MAX];
    size_t count = 0;
    const SevenZipCoder *coder = first;
    Stage *stage = new_stage(decoder, STAGE_LIBRARY, size_of_output(decoder, first->out_first));
    if (stage == nullptr)
        return false;
    BytePull input;
    // Walks from the output towards the packed bytes, which is the order liblzma wants its filters
    // in: the one nearest the plain data first, LZMA or LZMA2 last.
    for (;;) {
        if (count == LZMA_CHAIN_MAX)
            return false;
        LibraryFilter *filter = &filters[count++];
        filter->properties = properties_of(header, coder);
        filter->properties_size = coder->properties_size;
        uint64_t decoded = size_of_output(decoder, coder->out_first);
        if (coder->method == METHOD_LZMA2) {
            filter->lzma_id = LZMA_ID_LZMA2;
            if (coder->properties_size == 1 && filter->properties[0] <= LZMA2_DICTIONARY_MAX) {
                unsigned bits = 0;
                // Finds the smallest property byte whose dictionary is large enough. A property of
                // 24 declares 16 MiB; with 100000 bytes to decode, 9 gives 98304 and is too small,
                // so 10, or 131072, is used. The search stops at the declared byte at the latest.
                while (bits < filter->properties[0]
                       && lzma2_dictionary(bits) < needed_dictionary(lzma2_dictionary(filter->properties[0]), decoded))
                    ++bits;
                stage->lzma2_property = static_cast<unsigned char>(bits);
                filter->properties = &stage->lzma2_property;
            }
        } else if (coder->method == METHOD_LZMA) {
            // liblzma stops at the size it is told, the end mark there or not.
            if (coder->properties_size != LZMA_PROPERTIES_SIZE)
                return false;
            // Builds 13 bytes in place of the header's five: the first one as it was, the cut
            // dictionary and then the decoded size, both little-endian. A dictionary of 100000 is
            // written A0 86 01 00.
            stage->lzma_properties[0] = filter->properties[0];
            uint32_t dictionary = needed_dictionary(read_le32(filter->properties + 1), decoded);
            for (unsigned i = 0; i < 4; ++i)
                stage->lzma_properties[1 + i] = static_cast<unsigned char>(dictionary >> (8 * i));
            for (unsigned i = 0; i < 8; ++i)
                stage->lzma_properties[LZMA_PROPERTIES_SIZE + i] = static_cast<unsigned char>(decoded >> (8 * i));
            filter->lzma_id = LZMA_ID_LZMA1_SIZED;
            filter->properties = stage->lzma_properties;
            filter->properties_size = sizeof stage->lzma_properties;
        } else {
            filter->lzma_id = filter_id(coder->method);
        }
        if (is_lzma(coder->method)) {
            if (!input_of(decoder, coder->in_first, &input))
                return false;
            break;
        }
        const SevenZipCoder *below = coder_writing(decoder, coder->in_first);
        if (below != nullptr && (is_lzma(below->method) || filter_id(below->method) != 0)
            && count < LZMA_CHAIN_MAX) {
            if (!mark_used(decoder, below))
                return false;
            coder = below;
            continue;
        }
        // The filter's bytes come from a coder liblzma does not have.
        BytePull stored;
        if (!input_of(decoder, coder->in_first, &stored))
            return false;
        // The length of the input is not asked for here, so the stage gets no bound; it ends when
        // its input does.
        Stage *chunks = new_stage(decoder, STAGE_STORED_CHUNKS, UINT64_MAX);
        if (chunks == nullptr)
            return false;
        chunks->input = stored;
        static const unsigned char CHUNK_DICTIONARY[] = { STORED_CHUNK_DICTIONARY };
        filters[count++] = LibraryFilter{ LZMA_ID_LZMA2, CHUNK_DICTIONARY, 1 };
        input = BytePull{ stage_pull, chunks };
        break;
    }
    if (library_decoder_start(&stage->library, LIBRARY_LZMA_RAW, filters, count,
                              decoder->memory_max, input)
        != DECODE_OK)
        return false;
    *made = stage;
    return true;
}

// The stage handing out the output `out`.
static bool output_of(SevenZipFolderDecoder *decoder, unsigned out, BytePull *pull)
{
    const SevenZipCoder *coder = coder_of_output(decoder, out);
    if (coder == nullptr)
        return false;
    uint64_t size = size_of_output(decoder, out);
    Stage *stage = nullptr;
    if (is_lzma(coder->method) || filter_id(coder->method) != 0) {
        if (!lzma_chain(decoder, coder, &stage))
            return false;
    } else if (coder->method == METHOD_COPY) {
        stage = new_stage(decoder, STAGE_COPY, size);
        if (stage == nullptr || !input_of(decoder, coder->in_first, &stage->input))
            return false;
    } else if (coder->method == METHOD_BZIP2) {
        stage = new_stage(decoder, STAGE_LIBRARY, size);
        if (stage == nullptr || !input_of(decoder, coder->in_first, &stage->input)
            || library_decoder_start(&stage->library, LIBRARY_BZIP2, nullptr, 0,
                                     decoder->memory_max, stage->input)
                   != DECODE_OK)
            return false;
    } else if (coder->method == METHOD_DEFLATE || coder->method == METHOD_DEFLATE64) {
        // Our Deflate reads a pack stream itself: 7-Zip writes it so.
        stage = new_stage(decoder, STAGE_DEFLATE, size);
        BytePull packed;
        if (stage == nullptr || coder_writing(decoder, coder->in_first) != nullptr
            || !input_of(decoder, coder->in_first, &packed)
            || deflate_start(&stage->deflate,
                             coder->method == METHOD_DEFLATE ? DEFLATE_PLAIN : DEFLATE_64)
                   != DECODE_OK)
            return false;
        // The cast holds only for a pull made over a pack stream, which is why an input written by
        // another coder was turned away above.
        stage->coded = static_cast<CodedInput *>(packed.stage);
    } else if (coder->method == METHOD_PPMD) {
        // No end mark: the stage stops at the size the folder gives.
        const unsigned char *properties = properties_of(decoder->header, coder);
        stage = new_stage(decoder, STAGE_PPMD, size);
        if (stage == nullptr || coder->properties_size != LZMA_PROPERTIES_SIZE
            || read_le32(properties + 1) > decoder->memory_max
            || !input_of(decoder, coder->in_first, &stage->input)
            || ppmd7_start(&stage->ppmd, properties[0], read_le32(properties + 1), stage->input)
                   != DECODE_OK)
            return false;
    } else if (coder->method == METHOD_BCJ2) {
        stage = new_stage(decoder, STAGE_BCJ2, size);
        BytePull inputs[BCJ2_INPUTS];
        if (stage == nullptr)
            return false;
        for (unsigned i = 0; i < BCJ2_INPUTS; ++i)
            if (!input_of(decoder, coder->in_first + i, &inputs[i]))
                return false;
        if (bcj2_start(&stage->bcj2, inputs[0], inputs[1], inputs[2], inputs[3]) != DECODE_OK)
            return false;
    } else {
        return false;
    }
    *pull = BytePull{ stage_pull, stage };
    return true;
}

// A bound input leads back into output_of, so the two call each other down the graph until they
// reach pack streams.
static bool input_of(SevenZipFolderDecoder *decoder, unsigned in, BytePull *pull)
{
    const SevenZipHeader *header = decoder->header;
    const SevenZipFolder *folder = decoder->folder;
    unsigned out = header->bound_outs[folder->bound_first + in];
    if (out != SEVEN_ZIP_NOT_BOUND)
        return output_of(decoder, out, pull);
    for (unsigned k = 0; k < folder->packed_count; ++k) {
        if (header->packed_ins[folder->packed_first + k] != in)
            continue;
        // A pack stream has a single reader with a single position; a second input naming the same
        // one is refused.
        if (decoder->packed[k] != nullptr)
            return false;
        CodedInput *coded = static_cast<CodedInput *>(malloc(sizeof(CodedInput)));
        if (coded == nullptr)
            return false;
        uint32_t pack = folder->pack_first + k;
        coded_open(coded, decoder->source, header->pack_offsets[pack], header->pack_sizes[pack]);
        // From here the decoder owns the reader, and closing frees it whatever happens to the
        // stage that asked for it.
        decoder->packed[k] = coded;
        *pull = coded_pull(coded);
        return true;
    }
    return false;
}

// Gives the raw result of the kind's decoder. The limit on the output and the meaning of an early
// end are left to stage_pull, the only caller.
static DecodeResult pull_stage_bytes(Stage *stage, size_t wanted, const unsigned char **data,
                                     size_t *length)
{
    switch (stage->kind) {
    case STAGE_COPY:
        return pull_bytes(stage->input, wanted, data, length);
    case STAGE_LIBRARY:
        return library_decoder_next(stage->library, wanted, data, length);
    case STAGE_DEFLATE:
        return deflate_next(stage->deflate, stage->coded, wanted, data, length);
    case STAGE_PPMD:
        return ppmd7_next(stage->ppmd, wanted, data, length);
    case STAGE_BCJ2:
        return bcj2_next(stage->bcj2, wanted, data, length);
    case STAGE_STORED_CHUNKS:
        return pull_stored_chunks(stage, wanted, data, length);
    }
    return DECODE_DAMAGED;
}

// Hands out no more than the coder's output holds, and calls a stream
// that ends before that damaged.
static DecodeResult stage_pull(void *opened, size_t wanted, const unsigned char **data,
                               size_t *length)
{
    Stage *stage = static_cast<Stage *>(opened);
    // The end is told by the header's size and not by the decoder, so once that many bytes are out
    // the stage below is not asked again.
    if (stage->left == 0)
        return DECODE_END;
    if (wanted > stage->left)
        wanted = static_cast<size_t>(stage->left);
    DecodeResult result = pull_stage_bytes(stage, wanted, data, length);
    // Some bytes were still owed, so the end came too early. Stored chunks have no size to fall
    // short of, and their end is a real one.
    if (result == DECODE_END)
        return stage->kind == STAGE_STORED_CHUNKS ? DECODE_END : DECODE_DAMAGED;
    if (result != DECODE_OK)
        return result;
    if (*length > wanted)
        *length = wanted;
    // Counts what was handed out and not what was wanted, as a pull may give less. The chunks'
    // stage keeps its UINT64_MAX and so is never cut off.
    if (stage->kind != STAGE_STORED_CHUNKS)
        stage->left -= *length;
    return DECODE_OK;
}

// The input as LZMA2 chunks: a control byte (1: stored, the dictionary
// reset; 2: stored), the size less one in two bytes, the bytes; 0 at the end.
static DecodeResult pull_stored_chunks(Stage *stage, size_t wanted, const unsigned char **data,
                                       size_t *length)
{
    // Both at 0 means that the last chunk is wholly out, and the next head or the end mark is due.
    // Otherwise the call goes on with what is left of the current one.
    if (stage->head_left == 0 && stage->chunk_left == 0) {
        if (stage->end_marked)
            return DECODE_END;
        if (stage->held_left == 0 && !stage->input_ended) {
            DecodeResult pulled = pull_bytes(stage->input, STORED_CHUNK_MAX, &stage->held,
                                             &stage->held_left);
            if (pulled == DECODE_END)
                stage->input_ended = true;
            else if (pulled != DECODE_OK)
                return pulled;
        }
        if (stage->input_ended) {
            stage->end_marked = true;
            // The end mark is a single byte and goes into the last place of the head, because the
            // bytes are handed out from chunk_head + (3 - head_left).
            stage->chunk_head[2] = 0;
            stage->head_left = 1;
        } else {
            // When the input gave more than one chunk can hold, the rest stays in held and makes
            // the next chunk without another pull.
            size_t size = stage->held_left < STORED_CHUNK_MAX ? stage->held_left : size_t{ STORED_CHUNK_MAX };
            // LZMA2 requires the first chunk to reset the dictionary, and a decoder refuses a
            // stream that does not start so.
            stage->chunk_head[0] = stage->first_chunk_done ? 2 : 1;
            // High byte first: 5 bytes of data give the head 01 00 04 on the first chunk, and a
            // full 65536 give FF FF as the size.
            stage->chunk_head[1] = static_cast<unsigned char>((size - 1) >> 8);
            stage->chunk_head[2] = static_cast<unsigned char>(size - 1);
            stage->head_left = 3;
            stage->chunk_left = size;
            stage->first_chunk_done = true;
        }
    }
    if (stage->head_left > 0) {
        *data = stage->chunk_head + (3 - stage->head_left);
        *length = stage->head_left < wanted ? stage->head_left : wanted;
        stage->head_left -= *length;
        return DECODE_OK;
    }
    // The chunk's bytes are handed out straight from the input's memory without a copy, in as many
    // calls as wanted calls for.
    size_t count = stage->chunk_left < wanted ? stage->chunk_left : wanted;
    *data = stage->held;
    *length = count;
    stage->held += count;
    stage->held_left -= count;
    stage->chunk_left -= count;
    return DECODE_OK;
}

// Builds the whole graph before the first byte is asked for. The header, folder and source are
// kept as pointers and must outlive the decoder. On failure *opened stays null and nothing is left
// for the caller to close.
DecodeResult seven_zip_folder_open(SevenZipFolderDecoder **opened, const SevenZipHeader *header,
                                   const SevenZipFolder *folder, const ByteSource *source,
                                   uint64_t memory_max)
{
    *opened = nullptr;
    if (seven_zip_folder_coding(header, folder) != SEVEN_ZIP_DECODABLE)
        return DECODE_DAMAGED;
    // The zeroing matters: unset library pointers, coder_used, packed and the flags of the chunks'
    // stage are all taken to start as null or false.
    SevenZipFolderDecoder *decoder =
        static_cast<SevenZipFolderDecoder *>(calloc(1, sizeof(SevenZipFolderDecoder)));
    if (decoder == nullptr)
        return DECODE_NO_MEMORY;
    decoder->header = header;
    decoder->folder = folder;
    decoder->source = source;
    decoder->memory_max = memory_max;
    if (!output_of(decoder, folder->main_out, &decoder->output)) {
        seven_zip_folder_close(decoder);
        return DECODE_DAMAGED;
    }
    *opened = decoder;
    return DECODE_OK;
}

// The output is the main coder's stage, so this gives DECODE_END after the size the header
// declares, and at once when that size is 0.
DecodeResult seven_zip_folder_next(SevenZipFolderDecoder *decoder, size_t wanted,
                                   const unsigned char **data, size_t *length)
{
    return pull_bytes(decoder->output, wanted, data, length);
}

// Also takes a half-built decoder, as seven_zip_folder_open passes one when the graph fails: only
// the stages counted so far are ended. The pack stream readers go after the decoders that read
// from them, and the decoder, which holds the stages, goes last.
void seven_zip_folder_close(SevenZipFolderDecoder *decoder)
{
    if (decoder == nullptr)
        return;
    for (unsigned i = 0; i < decoder->stage_count; ++i) {
        library_decoder_end(decoder->stages[i].library);
        deflate_end(decoder->stages[i].deflate);
        ppmd7_end(decoder->stages[i].ppmd);
        bcj2_end(decoder->stages[i].bcj2);
    }
    for (CodedInput *coded : decoder->packed)
        free(coded);
    free(decoder);
}
