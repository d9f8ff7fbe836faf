#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace gas::text {

inline constexpr char kSnapshotFileName[] = "result.txt";

// Takes the working directory's lock for this run's snapshot file, held until the process
// ends, so that a second run in the same directory cannot empty or interleave the file.
// Returns false, after saying so on standard error, when another run holds it; where the
// file system has no locks the run goes on without one, which is said once.
bool ClaimSnapshotFile();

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

// Forgets the tally and any failure in progress, for a fresh run.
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

// Appends bytes to the file at path whole or not at all: one open (without waiting, so a
// FIFO without a reader fails at once), one write, one close, and if the write fails or
// falls short, the file is cut back to its length before the write.
AppendResult AppendBlock(const char* path, std::string_view bytes);

// Undoes a failed write of written bytes to fd, open for appending: the file is cut back
// by that much, but only while it still ends where the write left it, so that a file
// emptied or written by someone else meanwhile is neither grown nor cut.
Leftover CutBack(int fd, off_t written);

}  // namespace gas::text
