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
bool ReportGoesIntoSnapshotFile();

// Takes the locks that keep a second run off this run's snapshot file, held until the
// process ends: one on the working directory, so that a second run in the same directory
// cannot empty or interleave the file, and one on the file that result.txt names, if it
// exists, so that a run elsewhere reaching the same file through a link cannot either.
// Returns false, after saying so on standard error, when another run holds one; where the
// file system has no locks the run goes on without them, which is said once.
bool ClaimSnapshotFile();

// Once the run is to start: creates result.txt if it does not exist yet (without emptying
// it) and takes the lock on the file it names, unless that is held already. Returns false,
// after saying so, when another run holds it.
bool HoldSnapshotFile();

// Creates the snapshot file or empties it, before a run's first block. When it cannot be
// emptied, no block goes in after what it holds: each block tries to empty it again and
// is lost until that succeeds or the file is found empty.
void StartSnapshotFile();

// Appends one block to the snapshot file with a single write, whole or not at all. A
// failure loses the block and is told on standard error at the start of each run of
// failures; the next block tries again.
void AppendSnapshotBlock(std::string_view block);

struct SnapshotTally {
  std::int64_t blocks = 0;  // blocks offered since the start
  std::int64_t lost = 0;    // of those, blocks that did not reach the file
};

SnapshotTally SnapshotCounts();

// True when result.txt was removed or replaced during the run, so that it no longer holds
// all of the run's blocks; said once on standard error when it is noticed. A removal is
// noticed by the next block, which then makes a new file; a file put in its place is
// noticed at the end.
bool SnapshotFileReplaced();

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

// Test-only: appends bytes to the file at path whole or not at all, as a block goes in: one open (without waiting, so a
// FIFO without a reader fails at once), one write, one close, and if the write fails or
// falls short, the file is cut back to its length before the write.
AppendResult AppendWhole(const char* path, std::string_view bytes);

// Undoes a failed write of written bytes to fd, open for appending: the file is cut back
// by that much, but only while it still ends where the write left it, so that a file
// emptied or written by someone else meanwhile is neither grown nor cut. When the cut
// fails (kTorn), torn tells where the file should end and where it ends now, for a later
// try (TryCutBackAgain); {-1, -1} when that is not known.
struct TornTail {
  off_t whole = -1;  // the length before the failed write
  off_t end = -1;    // the length the failed write left
  dev_t device = 0;  // the file it was left in
  ino_t inode = 0;
};
Leftover CutBack(int fd, off_t written, TornTail* torn = nullptr);

// Tries again to cut off the torn tail of the file open on fd. True when the file ends in
// whole blocks now: it was cut, or someone else has emptied, cut or written it meanwhile
// (then it is left as it is). False, with errno set, when it still ends in the tail.
bool TryCutBackAgain(int fd, const TornTail& torn);

}  // namespace gas::text
