// Drives one row of the format table (container_format.h) over bytes held
// in memory, as the walk drives it but with nothing around it: its open,
// then each entry's next, blocks and, where asked, a skip, keeping all that
// the row yields. A row's own checks so show apart from those of what it
// hands its disk or archive to: an image row that refuses its header says
// FAILED at its open, one that takes it lists the volume inside.
#ifndef TARVIK_ROW_DRIVER_H
#define TARVIK_ROW_DRIVER_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_format.h"
#include "format_table.h"

struct DrivenEntry {
    std::string path;
    uint64_t size;       // as the row told it, when size_known
    bool size_known;
    bool drive_named;
    std::string bytes;   // its blocks in turn, each hole as zeros
    uint64_t skipped_to; // where a skip moved on to, 0 for none
    int result;          // READER_END once it was read whole, or the answer that ended it
};

struct RowRun {
    int opened;          // the open's answer; nothing more when it is not READER_OK
    std::vector<DrivenEntry> entries;
    int ended;           // the answer that ended the entries: READER_END, or READER_FAILED
                         // from next or from a block
    uint64_t work;       // what the open added to the walk's count of work
};

struct RowDriving {
    bool long_names;
    // 0: every entry read whole; else, with a row that skips, an entry of a
    // known size longer than this skips from its first block to its last
    // `tail` bytes, as the test of an entry does.
    uint64_t tail;
};

// No row is to yield more: past these the driver stops and fails the test.
enum { DRIVEN_ENTRIES_MAX = 4096 };
static const uint64_t DRIVEN_BYTES_MAX = 64ull << 20;

inline void drive_blocks(const FormatReader &reader, const RowDriving &how, DrivenEntry *entry)
{
    bool first = true;
    for (;;) {
        const unsigned char *data = nullptr;
        size_t length = 0;
        uint64_t hole = 0;
        entry->result = reader.format->block(reader.state, &data, &length, &hole);
        if (entry->result != READER_OK)
            return;
        if (hole + length > DRIVEN_BYTES_MAX - entry->bytes.size()) {
            ADD_FAILURE() << entry->path << ": more than " << DRIVEN_BYTES_MAX << " bytes";
            return;
        }
        entry->bytes.append(static_cast<size_t>(hole), '\0');
        entry->bytes.append(reinterpret_cast<const char *>(data), length);
        uint64_t tail_start = entry->size > how.tail ? entry->size - how.tail : 0;
        if (first && how.tail > 0 && reader.format->skip != nullptr && entry->size_known
            && tail_start > entry->bytes.size()) {
            entry->result = reader.format->skip(reader.state, tail_start);
            if (entry->result != READER_OK)
                return;
            entry->skipped_to = tail_start;
        }
        first = false;
    }
}

// Opens `source` with the row whose suffix ends `name`, as the walk would
// pick it, and drives it to its end.
inline RowRun drive_source(const char *name, ByteSource *source,
                           const RowDriving &how = RowDriving{ false, 0 })
{
    RowRun run = { READER_FAILED, {}, READER_FAILED, 0 };
    const ContainerFormat *row = format_of_name(name);
    if (row == nullptr) {
        ADD_FAILURE() << "no row reads " << name;
        return run;
    }
    FormatReader reader = { nullptr, nullptr };
    FormatOpening opening = { name, how.long_names, &run.work, nullptr };
    run.opened = row->open(&reader, source, &opening);
    if (run.opened != READER_OK)
        return run;
    for (;;) {
        if (run.entries.size() == DRIVEN_ENTRIES_MAX) {
            ADD_FAILURE() << name << ": more than " << DRIVEN_ENTRIES_MAX << " entries";
            break;
        }
        ReaderEntry next = {};
        run.ended = reader.format->next(reader.state, &next);
        if (run.ended != READER_OK)
            break;
        DrivenEntry entry = { next.path, next.size, next.size_known, next.drive_named, "", 0,
                              READER_FAILED };
        drive_blocks(reader, how, &entry);
        run.entries.push_back(entry);
        if (entry.result == READER_FAILED) {
            run.ended = READER_FAILED; // as the walk leaves a container a block broke
            break;
        }
    }
    reader.format->close(reader.state);
    return run;
}

// drive_source over `bytes` held in memory.
inline RowRun drive_row(const char *name, const std::string &bytes,
                        const RowDriving &how = RowDriving{ false, 0 })
{
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(bytes.data()),
                       bytes.size());
    RowRun run = drive_source(name, &source, how);
    source_close(&source);
    return run;
}

inline const char *reader_answer(int answer)
{
    switch (answer) {
    case READER_OK:
        return "OK";
    case READER_END:
        return "END";
    case READER_NO_MEMORY:
        return "NO_MEMORY";
    case READER_ENTRY_FAILED:
        return "ENTRY_FAILED";
    case READER_FAILED:
        return "FAILED";
    case READER_NOT_OF_FORMAT:
        return "NOT_OF_FORMAT";
    }
    return "?";
}

// `bytes` as runs of equal bytes: "e9*1 41*511 42*512".
inline std::string byte_runs(const std::string &bytes)
{
    std::string runs;
    for (size_t start = 0, end; start < bytes.size(); start = end) {
        for (end = start; end < bytes.size() && bytes[end] == bytes[start]; ++end) {
        }
        char run[32];
        snprintf(run, sizeof run, "%s%02x*%zu", start > 0 ? " " : "",
                 static_cast<unsigned char>(bytes[start]), end - start);
        runs += run;
    }
    return runs;
}

// A run as lines: the open's answer, then for each entry its path, size,
// where a skip took it and its bytes as runs (and what ended it, unless it
// was read whole), then how the entries ended.
//
//     OK
//     PAC.COM 1024: e9*1 41*511 42*512
//     END
inline std::string run_text(const RowRun &run)
{
    std::string text = std::string(reader_answer(run.opened)) + "\n";
    if (run.opened != READER_OK)
        return text;
    for (const DrivenEntry &entry : run.entries) {
        text += entry.path;
        if (entry.size_known)
            text += " " + std::to_string(entry.size);
        if (entry.skipped_to != 0)
            text += " skipped to " + std::to_string(entry.skipped_to);
        text += ": " + byte_runs(entry.bytes);
        if (entry.result != READER_END)
            text += std::string(" ") + reader_answer(entry.result);
        text += "\n";
    }
    return text + reader_answer(run.ended) + "\n";
}

#endif
