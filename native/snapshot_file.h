#pragma once

// What the console program does with result.txt, the snapshot file, all on one record of
// it (SnapshotFile) that the program owns and passes on. Where each routine lives
// (native/):
//
//   snapshot_record.h/.cpp    SnapshotFile: the claim, the locks, the file the blocks go
//                             into, a FIFO's history, a torn tail, the tally
//   snapshot_claim.h/.cpp     ReportGoesIntoSnapshotFile, ClaimSnapshotFile,
//                             HoldSnapshotFile, TakeLock, KeepLock: the locks against a
//                             second run, the other run, the processes that started this one
//   other_writers.h/.cpp      WrittenElsewhere, ProcessName: another program writing the
//                             file, as a lease or /proc tells
//   snapshot_append.cpp       StartSnapshotFile, AppendSnapshotBlock, FinishSnapshotFile,
//                             SnapshotFileInQuestion: a whole block at a time, and where it
//                             landed
//   snapshot_open.h/.cpp      OpenForBlock, OpenEmptied, Adopt: the file opened for a block
//                             and looked at before the block goes in
//   cut_back.h/.cpp           CutBack, TryCutBackAgain: a failed write undone
//   snapshot_fifo.h/.cpp      WaitForReader, NoteFifoOpened, NoteNoReader, NoteReaderGone,
//                             NoteFifoBlock: a FIFO's bookkeeping
//   snapshot_messages.h/.cpp  Failed, Disturbed, BeginStretch, EndStretch: what is said
//                             on standard error

#include <string_view>

#include "native/snapshot_record.h"

namespace gas::native {

// True when standard output or standard error is the file that result.txt names (the
// same file however it is reached: a redirection, a link, /dev/stdout), so that the report
// would go into the snapshot file. Said on standard error, unless standard error is that
// file: then nothing is written anywhere, and the file stays as it was.
// Also true, after saying so, when standard output is the snapshot file of another run of
// this program, held by its lock (`gas > ../d1/result.txt` beside a run in d1).
bool ReportGoesIntoSnapshotFile();

// Takes the locks that keep a second run off this run's snapshot file, held as long as
// file: one on the working directory, so that a second run in the same directory cannot
// empty or interleave the file, and one on the file that result.txt names, if it exists,
// so that a run elsewhere reaching the same file through a link cannot either. A lock held
// by a process that started this run (`flock -x . gas`) is taken as this run's. Returns
// false, after saying so on standard error, when another run holds one, or when another
// program holds the file open for writing (`gas | tee result.txt`); where the file system
// has no locks the run goes on without them, which is said once.
bool ClaimSnapshotFile(SnapshotFile& file);

// Once the run is to start: creates result.txt if it does not exist yet (without emptying
// it) and takes the lock on the file it names, unless that is held already. Returns false,
// after saying so, when another run holds it or another program has it open for writing.
bool HoldSnapshotFile(SnapshotFile& file);

// Creates the snapshot file or empties it, before a run's first block. When it cannot be
// emptied, no block goes in after what it holds: each block tries to empty it again and
// is lost until that succeeds or the file is found empty. A file that the run made for its
// lock and cannot open is removed again. A FIFO is left alone: it cannot be emptied, and
// opening and closing it would tell a waiting reader that its input has ended.
void StartSnapshotFile(SnapshotFile& file);

// Appends one block to the snapshot file with a single write, whole or not at all: the
// file is opened, written and closed, and nothing holds it open between blocks. A failure
// loses the block and is told on standard error at the start of each run of failures; the
// next block tries again. Before the write, a statx of the descriptor shows whether the
// name still leads to the run's file and whether it holds exactly the run's blocks: a
// removed file is made anew (never one that has taken its name meanwhile), a file emptied
// by another program and left takes the blocks from there on, and one replaced, written or
// cut by another program takes no more blocks. A block written into a FIFO counts as
// delivered once the FIFO shows its bytes taken; the blocks still waiting when a block
// finds no reader are counted as lost. file.tally counts them all.
void AppendSnapshotBlock(SnapshotFile& file, std::string_view block);

// True while the last look at the end of a run can still find the snapshot file disturbed:
// it is a regular file that holds the run's blocks, as far as the run has seen.
bool SnapshotFileInQuestion(const SnapshotFile& file);

// Looks at the snapshot file once more at the end of a run. True when it does not hold
// exactly the run's blocks because of what others did (removed, replaced, emptied, written
// or cut during the run, or held open for writing by another program at the end); said
// once on standard error.
bool FinishSnapshotFile(SnapshotFile& file);

}  // namespace gas::native
