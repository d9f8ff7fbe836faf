#pragma once

#include <cstdint>
#include <string_view>

#include "verify/compare.h"

namespace gas::verify {

// Runs the computation in this process from the clock second second, with its output in
// memory: every block goes to snapshot, the console text to report when there is one.
// Steps follow one another as long as either still has bytes of its file to compare.
// Returns the steps run.
std::uint64_t Rerun(std::int64_t second, SnapshotCheck& snapshot, ReportCheck* report);

// The computation's output during a re-run, which the program's own output functions hand
// on while Rerunning() (verify/rerun_output.cpp in gas-verify, engine/engine.cpp in the
// page): the console text and numbers to the report's comparison, the blocks to the
// snapshot's, the clock second the one found.
bool Rerunning();
void RerunText(std::string_view s);
void RerunNumber(double v);
void RerunBlock(std::string_view block);
std::int64_t RerunSecond();

}  // namespace gas::verify
