// Judging a file that a search lists by its mark, in steps that can stop
// where a read would wait for the disk and be taken up later where they
// stopped, by the search or by a worker. The rule is the detector's
// (stub_mark.h): this makes the reads and feeds it.
#ifndef TARVIK_FILE_JUDGING_H
#define TARVIK_FILE_JUDGING_H

#include "file_reads.h"
#include "stub_mark.h"

// How far a file's reads have come.
enum JudgingStep { JUDGING_OPEN, JUDGING_FIRST_BYTE, JUDGING_TAIL };

struct FileJudging {
    JudgingStep step;    // the next read to make
    int fd;              // the file, from JUDGING_FIRST_BYTE on
    int first_count;     // from JUDGING_TAIL on: what the read of its first byte gave
    unsigned char first; // and the byte
    bool keeps_open;     // a container: once judged, the file stays open for its walk
};

// `keeps_open`: the judged file is left open in judging->fd (or the open's
// failure, as open_file_at gives it), the caller's to close, so that a
// container's walk reads it without opening it again.
inline void begin_judging(FileJudging *judging, bool keeps_open = false)
{
    judging->step = JUDGING_OPEN;
    judging->keeps_open = keeps_open;
}

// Takes up the reads of the file `name` of the folder `dir_fd` where they
// stopped, the open made as `opens` says and the reads as `reads` does:
// true once they are all made (the file closed, its mark in *mark; a name
// that is no regular file at the open is passed over, MARK_NONE), false
// when one was refused and the judging keeps what it has.
bool judge_file(FileJudging *judging, int dir_fd, const char *name, Waiting opens, Waiting reads,
                StubMark *mark);

// Gives up a judging that judge_file has not finished: its file is closed.
void abandon_judging(FileJudging *judging);

#endif
