#pragma once

#include <cstdint>
#include <string_view>

namespace gas::text {

inline constexpr char kSnapshotFileName[] = "result.txt";

// Creates the snapshot file or empties it, before a run's first block.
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

// Appends bytes to the file at path whole or not at all: one write, and if that fails or
// falls short, the file is cut back to its length before the write. Returns 0 or the
// errno of the failure; torn is set when cutting back failed as well.
int AppendWhole(const char* path, std::string_view bytes, bool& torn);

}  // namespace gas::text
