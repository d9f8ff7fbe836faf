#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace gas::text {

inline constexpr char kSnapshotFileName[] = "result.txt";

// True when standard output or standard error is the file that result.txt names (the
// same file however it is reached: a redirection, a link, /dev/stdout), so that the report
// would go into the snapshot file. Said on standard error, unless standard error is that
// file: then nothing is written anywhere, and the file stays as it was.
// Also true, after saying so, when standard output is the snapshot file of another run of
// this program, held by its lock (`gas > ../d1/result.txt` beside a run in d1).
bool ReportGoesIntoSnapshotFile();

// Takes the locks that keep a second run off this run's snapshot file, held until the
// process ends: one on the working directory, so that a second run in the same directory
// cannot empty or interleave the file, and one on the file that result.txt names, if it
// exists, so that a run elsewhere reaching the same file through a link cannot either.
// A lock held by a process that started this run (`flock -x . gas`) is taken as this
// run's. Returns false, after saying so on standard error, when another run holds one, or
// when another program holds the file open for writing (`gas | tee result.txt`); where the
// file system has no locks the run goes on without them, which is said once.
bool ClaimSnapshotFile();

// Once the run is to start: creates result.txt if it does not exist yet (without emptying
// it) and takes the lock on the file it names, unless that is held already. Returns false,
// after saying so, when another run holds it or another program has it open for writing.
bool HoldSnapshotFile();

// Creates the snapshot file or empties it, before a run's first block. When it cannot be
// emptied, no block goes in after what it holds: each block tries to empty it again and
// is lost until that succeeds or the file is found empty. A file that the run made for its
// lock and cannot open is removed again. A FIFO is left alone: it cannot be emptied, and
// opening and closing it would tell a waiting reader that its input has ended.
void StartSnapshotFile();

// Appends one block to the snapshot file with a single write, whole or not at all: the
// file is opened, written and closed, and nothing holds it open between blocks. A failure
// loses the block and is told on standard error at the start of each run of failures; the
// next block tries again. Before the write, a statx of the descriptor shows whether the
// name still leads to the run's file and whether it holds exactly the run's blocks: a
// removed file is made anew (never one that has taken its name meanwhile), a file emptied
// by another program and left takes the blocks from there on, and one replaced, written or
// cut by another program takes no more blocks. A block written into a FIFO counts as
// delivered once the FIFO shows its bytes taken; the blocks still waiting when a block
// finds no reader are counted as lost.
void AppendSnapshotBlock(std::string_view block);

struct SnapshotTally {
  std::int64_t blocks = 0;  // blocks offered since the start
  std::int64_t lost = 0;    // of those, blocks that did not reach the file
};

SnapshotTally SnapshotCounts();

// True while the last look at the end of a run can still find the snapshot file disturbed:
// it is a regular file that holds the run's blocks, as far as the run has seen.
bool SnapshotFileInQuestion();

// Looks at the snapshot file once more at the end of a run. True when it does not hold
// exactly the run's blocks because of what others did (removed, replaced, emptied, written
// or cut during the run, or held open for writing by another program at the end); said
// once on standard error.
bool FinishSnapshotFile();

// Test-only: forgets the tally and any failure in progress, for a fresh run.
void ResetSnapshotTally();

// What a failed append may have left in the file.
enum class Leftover {
  kNothing,  // the file is as it was before the append
  kTorn,     // cutting back failed: the file may end in a partial block
  kChanged,  // the file changed under the append and was left alone: it may hold part of it
  kUnknown,  // closing failed after the whole write: the bytes may or may not be there
};

struct AppendResult {
  int error = 0;  // 0, or the errno of the failure
  Leftover left = Leftover::kNothing;
};

// Undoes a failed write of written bytes to fd, open for appending, after whole bytes of
// whole blocks: the file is cut back to whole, but only while it still ends where the
// write left it, so that a file emptied or written by someone else meanwhile is neither
// grown nor cut. When the cut fails, or the file's end cannot be learnt, it is kTorn, and
// torn tells where the file should end and where the write left it, for a later try.
struct TornTail {
  off_t whole = -1;  // the length before the failed write
  off_t end = -1;    // the length the failed write left
  dev_t device = 0;  // the file it was left in; 0 and 0 for the file open on fd
  ino_t inode = 0;
};
Leftover CutBack(int fd, off_t whole, off_t written, TornTail* torn = nullptr);

// Tries again to cut off the torn tail of the file open on fd. True when the file ends in
// whole blocks now: it was cut, or someone else has emptied, cut or written it meanwhile
// (then it is left as it is). False, with errno set, when it still ends in the tail or
// its length cannot be learnt.
bool TryCutBackAgain(int fd, const TornTail& torn);

}  // namespace gas::text
