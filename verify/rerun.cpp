/*
 * Runs the computation from its start and passes its output to the comparisons, which decide how
 * long it goes on. Rerun sets the shared sinks, the output functions forward to whichever are set,
 * and clearing them ends the re-run.
 */
#include "verify/rerun.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/number_text.h"
#include "gas/dialogue.h"
#include "gas/initial_draw.h"
#include "gas/state.h"
#include "gas/step.h"
#include "verify/compare.h"

namespace gas::verify {

namespace {

// Where the computation's output goes during a re-run.
struct Sinks {
  SnapshotCheck* snapshot = nullptr;
  ReportCheck* report = nullptr;
  std::int64_t second = 0;
};

Sinks sinks;

}  // namespace

std::uint64_t Rerun(std::int64_t second, SnapshotCheck& snapshot, ReportCheck* report) {
  // Set first, since the calls below may already write output or ask for the clock second.
  sinks = {&snapshot, report, second};
  F = 0;
  p = 0;
  AskForSteps();
  InitialPoints();
  std::uint64_t steps = 0;
  if (report != nullptr) report->Boundary(steps);
  while (snapshot.WantsMore() || (report != nullptr && report->WantsMore())) {
    Step();
    ++steps;
    if (report != nullptr) report->Boundary(steps);
  }
  sinks = {};
  return steps;
}

bool Rerunning() { return sinks.snapshot != nullptr; }

void RerunText(std::string_view s) {
  if (sinks.report != nullptr) sinks.report->Text(s);
}

void RerunNumber(double v) {
  if (sinks.report == nullptr) return;
  char buf[format::kMaxNumberText];
  // The text's length comes from the returned end, so no terminating zero is relied on.
  char* end = format::WriteNumber(buf, v);
  sinks.report->Text({buf, static_cast<std::size_t>(end - buf)});
}

void RerunBlock(std::string_view block) {
  if (sinks.snapshot != nullptr) sinks.snapshot->Block(block);
}

std::int64_t RerunSecond() { return sinks.second; }

}  // namespace gas::verify
