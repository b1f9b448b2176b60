// QCOW and QCOW2 images as a row of the format table (qcow_layout.h for
// their layout), read as the plain disk they hold. A backing file is
// looked for as every parent image is (parent_file.h): an image held in
// memory (nested in an archive) has no folder, and one that needs a
// backing file cannot be read there. The chain of backing files is at
// most BACKING_DEPTH_MAX deep and never holds a file twice.
//
// Memory, whatever the headers say: each image of the chain its tables'
// windows (QcowTables, 20 KiB) and a source block; the chain its last
// compressed clusters decoded (as many as fit in DECODED_BYTES, 1 to
// DECODED_SLOTS: at most 2 MiB, one of the largest clusters, taken as they
// are first read) and, while it decodes one, a decoder (deflate.h's state,
// about 260 KiB, or zstd's within ZSTD_MEMORY_MAX).
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "deflate.h"
#include "disks/disk_view.h"
#include "parent_file.h"
#include "qcow_layout.h"
#include "readers/library_codecs.h"

enum {
    BACKING_DEPTH_MAX = 16,        // backing files below the image
    // A zstd frame's window of 2 MiB (a cluster's, at the most) and the
    // decoder's own buffers.
    ZSTD_MEMORY_MAX = 5 << 20,
    // A FAT volume's reads go back and forth between its FAT and its files.
    DECODED_BYTES = 256 << 10,
    DECODED_SLOTS = 4
};

struct QcowLayer {
    const ByteSource *image;
    ByteSource own;                // a backing file's source, whose descriptor it owns
    bool raw;                      // a raw backing file: its bytes are the disk
    uint64_t disk_bytes;
    QcowLayout layout;
    QcowTables tables;
    QcowLayer *backing;
};

// A compressed cluster decoded: the layer and where it is stored.
struct DecodedCluster {
    const QcowLayer *layer;        // nullptr when it holds none
    uint64_t at;
    uint64_t used;                 // the chain's count of decoded reads when last read
    unsigned char *bytes;          // nullptr until first used
};

struct QcowDisk {
    QcowLayer *top;
    unsigned cluster_bits;         // the chain's largest clusters
    unsigned slots;                // of `decoded` in use
    uint64_t reads;
    uint64_t *work;                // the walk's count of work, which decoding adds to, or nullptr
    DecodedCluster decoded[DECODED_SLOTS];
    CodedInput input;
};

static long read_layer(QcowDisk *disk, QcowLayer *layer, uint64_t offset, unsigned char *buffer,
                       size_t length);

// Decoded bytes of a cluster's stream, as deflate_next hands them out.
typedef DecodeResult (*NextBytes)(void *decoder, CodedInput *input, size_t wanted,
                                  const unsigned char **data, size_t *length);

// The first `size` bytes that `next` decodes, into `cluster`: DECODE_OK,
// or the failure (an end among them too) that came before.
static DecodeResult filled(NextBytes next, void *decoder, CodedInput *input,
                           unsigned char *cluster, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const unsigned char *data = nullptr;
        size_t length = 0;
        DecodeResult result = next(decoder, input, size - done, &data, &length);
        if (result != DECODE_OK)
            return result == DECODE_END ? DECODE_DAMAGED : result;
        memcpy(cluster + done, data, length);
        done += length;
    }
    return DECODE_OK;
}

static DecodeResult next_inflated(void *decoder, CodedInput *input, size_t wanted,
                                  const unsigned char **data, size_t *length)
{
    return deflate_next(static_cast<DeflateState *>(decoder), input, wanted, data, length);
}

static DecodeResult next_unzstd(void *decoder, CodedInput *, size_t wanted,
                                const unsigned char **data, size_t *length)
{
    return library_decoder_next(static_cast<LibraryDecoder *>(decoder), wanted, data, length);
}

// A cluster's `size` bytes decoded from `input` into `cluster`. QEMU
// compresses each cluster whole: a deflate stream ends with it (more is
// damage); a zstd frame is read no further, as QEMU reads it, since the
// bytes after it may be the next cluster's.
static bool decoded(QcowCompression compression, CodedInput *input, unsigned char *cluster,
                    size_t size)
{
    if (compression == QCOW_ZLIB) {
        DeflateState *state = nullptr;
        if (deflate_start(&state, DEFLATE_PLAIN) != DECODE_OK)
            return false;
        DecodeResult result = filled(next_inflated, state, input, cluster, size);
        const unsigned char *data = nullptr;
        size_t length = 0;
        if (result == DECODE_OK)
            result = deflate_next(state, input, 1, &data, &length);
        deflate_end(state);
        return result == DECODE_END;
    }
    LibraryDecoder *decoder = nullptr;
    if (library_decoder_start(&decoder, LIBRARY_ZSTD, nullptr, 0, ZSTD_MEMORY_MAX,
                              coded_pull(input)) != DECODE_OK)
        return false;
    DecodeResult result = filled(next_unzstd, decoder, input, cluster, size);
    library_decoder_end(decoder);
    return result == DECODE_OK;
}

// The bytes of the compressed cluster at `place` of `layer`, decoded
// unless they are held already (in place of those read longest ago):
// nullptr when it is damaged or no memory is left.
static const unsigned char *decoded_cluster(QcowDisk *disk, const QcowLayer *layer,
                                            const QcowPlace *place)
{
    DecodedCluster *slot = &disk->decoded[0];
    for (unsigned index = 0; index < disk->slots; ++index) {
        DecodedCluster *held = &disk->decoded[index];
        if (held->layer == layer && held->at == place->stored) {
            held->used = ++disk->reads;
            return held->bytes;
        }
        if (held->used < slot->used)
            slot = held;
    }
    if (slot->bytes == nullptr)
        slot->bytes = static_cast<unsigned char *>(malloc(size_t{ 1 } << disk->cluster_bits));
    if (slot->bytes == nullptr)
        return nullptr;
    slot->layer = nullptr;
    // A cluster decoded for a few bytes read costs its whole size: a walk
    // stops before many do.
    if (disk->work != nullptr)
        *disk->work += size_t{ 1 } << layer->layout.cluster_bits;
    coded_open(&disk->input, layer->image, place->stored, place->stored_bytes);
    if (!decoded(layer->layout.compression, &disk->input, slot->bytes,
                 size_t{ 1 } << layer->layout.cluster_bits))
        return nullptr;
    slot->layer = layer;
    slot->at = place->stored;
    slot->used = ++disk->reads;
    return slot->bytes;
}

// `length` bytes at `offset` of the disk below `layer`: its backing file's,
// zeros where there is none or past its end.
static bool read_below(QcowDisk *disk, const QcowLayer *layer, uint64_t offset,
                       unsigned char *buffer, size_t length)
{
    long got = 0;
    if (layer->backing != nullptr) {
        got = read_layer(disk, layer->backing, offset, buffer, length);
        if (got < 0 || (static_cast<size_t>(got) < length
                        && offset + static_cast<uint64_t>(got) < layer->backing->disk_bytes))
            return false;
    }
    memset(buffer + got, 0, length - static_cast<size_t>(got));
    return true;
}

static bool read_place(QcowDisk *disk, QcowLayer *layer, const QcowPlace *place, uint64_t offset,
                       unsigned char *buffer, size_t count)
{
    switch (place->kind) {
    case QCOW_STORED:
        return source_copy_exactly(layer->image, place->stored, buffer, count);
    case QCOW_ZEROS:
        memset(buffer, 0, count);
        return true;
    case QCOW_BACKING:
        return read_below(disk, layer, offset, buffer, count);
    case QCOW_COMPRESSED: {
        const unsigned char *cluster = decoded_cluster(disk, layer, place);
        if (cluster == nullptr)
            return false;
        uint64_t within = offset & ((uint64_t{ 1 } << layer->layout.cluster_bits) - 1);
        memcpy(buffer, cluster + within, count);
        return true;
    }
    }
    return false;
}

// Up to `length` bytes at `offset` of `layer`'s disk: the count, short at
// its end or where it is damaged (-1 when nothing could be read).
static long read_layer(QcowDisk *disk, QcowLayer *layer, uint64_t offset, unsigned char *buffer,
                       size_t length)
{
    if (offset >= layer->disk_bytes)
        return 0;
    if (length > layer->disk_bytes - offset)
        length = static_cast<size_t>(layer->disk_bytes - offset);
    if (layer->raw)
        return source_copy(layer->image, offset, buffer, length);
    size_t done = 0;
    while (done < length) {
        QcowPlace place;
        if (!qcow_place(layer->image, &layer->layout, &layer->tables, offset + done, &place))
            break;
        size_t count = place.bytes < length - done ? static_cast<size_t>(place.bytes)
                                                   : length - done;
        if (!read_place(disk, layer, &place, offset + done, buffer + done, count))
            break;
        done += count;
    }
    return done > 0 || length == 0 ? static_cast<long>(done) : -1;
}

static long read_disk(void *view, uint64_t offset, unsigned char *buffer, size_t length)
{
    QcowDisk *disk = static_cast<QcowDisk *>(view);
    return read_layer(disk, disk->top, offset, buffer, length);
}

static void close_qcow(void *view)
{
    QcowDisk *disk = static_cast<QcowDisk *>(view);
    QcowLayer *layer = disk->top;
    while (layer != nullptr) {
        QcowLayer *backing = layer->backing;
        if (layer->image == &layer->own) {
            source_close(&layer->own);
            close(layer->own.fd);
        }
        free(layer);
        layer = backing;
    }
    for (DecodedCluster &held : disk->decoded)
        free(held.bytes);
    free(disk);
}

// The backing file's name that `layer` stores, as a C string: false when
// it cannot be read or holds a NUL.
static bool backing_name(const QcowLayer *layer, char (&name)[QCOW_BACKING_NAME_MAX + 1])
{
    size_t length = layer->layout.backing_name_bytes;
    if (!source_copy_exactly(layer->image, layer->layout.backing_name_at,
                             reinterpret_cast<unsigned char *>(name), length)
        || memchr(name, '\0', length) != nullptr)
        return false;
    name[length] = '\0';
    return true;
}

// Reads `layer`'s image: a QCOW image, or (`raw`, as its child says) a
// raw one. False when it is not of its format or is damaged.
static bool read_header(QcowLayer *layer, bool raw)
{
    layer->raw = raw;
    if (raw) {
        layer->disk_bytes = layer->image->size;
        return true;
    }
    if (qcow_read_layout(layer->image, &layer->layout) != QCOW_HEADER_OK)
        return false;
    layer->disk_bytes = layer->layout.disk_bytes;
    return true;
}

static bool same_file(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The backing file of `child` (open as `child_fd`), whose chain holds the
// files `seen` (`depth` of them): nullptr when it is missing, is one of
// them, cannot be read or no memory is left.
static QcowLayer *open_backing(const QcowLayer *child, int child_fd, struct stat *seen, int depth)
{
    char name[QCOW_BACKING_NAME_MAX + 1];
    if (!backing_name(child, name))
        return nullptr;
    int fd = open_parent_file(child_fd, name);
    if (fd < 0)
        return nullptr;
    bool looped = fstat(fd, &seen[depth]) != 0;
    for (int earlier = 0; earlier < depth && !looped; ++earlier)
        looped = same_file(seen[earlier], seen[depth]);
    QcowLayer *layer = looped ? nullptr : static_cast<QcowLayer *>(calloc(1, sizeof(QcowLayer)));
    if (layer != nullptr && source_open_file(&layer->own, fd) == 0) {
        layer->image = &layer->own;
        if (read_header(layer, child->layout.backing_raw))
            return layer;
        source_close(&layer->own);
    }
    free(layer);
    close(fd);
    return nullptr;
}

// The backing files below the disk's top image, each found beside the one
// above: false when one is missing, damaged, too deep or looped.
static bool open_chain(QcowDisk *disk, int top_fd)
{
    struct stat seen[BACKING_DEPTH_MAX + 1];
    if (disk->top->layout.backing_name_at == 0)
        return true;
    if (top_fd < 0 || fstat(top_fd, &seen[0]) != 0)
        return false;
    QcowLayer *child = disk->top;
    int child_fd = top_fd;
    for (int depth = 1; !child->raw && child->layout.backing_name_at != 0; ++depth) {
        if (depth > BACKING_DEPTH_MAX)
            return false;
        child->backing = open_backing(child, child_fd, seen, depth);
        if (child->backing == nullptr)
            return false;
        child = child->backing;
        child_fd = child->own.fd;
        if (!child->raw && child->layout.cluster_bits > disk->cluster_bits)
            disk->cluster_bits = child->layout.cluster_bits;
    }
    return true;
}

static ReaderResult open_qcow(FormatReader *reader, ByteSource *image, const FormatOpening *opening)
{
    QcowDisk *disk = static_cast<QcowDisk *>(calloc(1, sizeof(QcowDisk)));
    if (disk == nullptr)
        return READER_FAILED;
    disk->top = static_cast<QcowLayer *>(calloc(1, sizeof(QcowLayer)));
    if (disk->top == nullptr) {
        free(disk);
        return READER_FAILED;
    }
    disk->top->image = image;
    disk->work = opening->work;
    if (!read_header(disk->top, false)) {
        close_qcow(disk);
        return READER_FAILED;
    }
    disk->cluster_bits = disk->top->layout.cluster_bits;
    if (!open_chain(disk, image->fd)) {
        close_qcow(disk);
        return READER_FAILED;
    }
    uint64_t fit = uint64_t{ DECODED_BYTES } >> disk->cluster_bits;
    disk->slots = static_cast<unsigned>(fit < 1 ? 1 : fit > DECODED_SLOTS ? uint64_t{ DECODED_SLOTS } : fit);
    DiskView view = { read_disk, close_qcow, disk, disk->top->disk_bytes, { 0, 0, 0 } };
    return disk_view_open(reader, &view, opening);
}

static const char *const SUFFIXES[] = { ".qcow", ".qcow2", nullptr };

extern const ContainerFormat QCOW_FORMAT = {
    SUFFIXES, false, open_qcow, nullptr, nullptr, nullptr, nullptr,
};
