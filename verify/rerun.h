#pragma once

#include <cstdint>

#include "verify/compare.h"

namespace gas::verify {

// Runs the computation in this process from the clock second second, with its output in
// memory: every block goes to snapshot, the console text to report when there is one.
// Steps follow one another as long as either still has bytes of its file to compare.
// Returns the steps run.
std::uint64_t Rerun(std::int64_t second, SnapshotCheck& snapshot, ReportCheck* report);

}  // namespace gas::verify
