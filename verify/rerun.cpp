#include "verify/rerun.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/number_text.h"
#include "gas/dialogue.h"
#include "gas/initial_draw.h"
#include "gas/output.h"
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

}  // namespace gas::verify

// The computation's output during a re-run: the blocks and the console text go to the
// comparisons, the clock second is the one found.
namespace gas::output {

void ConsoleText(std::string_view s) {
  if (verify::sinks.report != nullptr) verify::sinks.report->Text(s);
}

void ConsoleNumber(double v) {
  if (verify::sinks.report == nullptr) return;
  char buf[text::kMaxNumberText];
  char* end = text::WriteNumber(buf, v);
  verify::sinks.report->Text({buf, static_cast<std::size_t>(end - buf)});
}

void StartSnapshot() {}

void AppendBlock(std::string_view block) {
  if (verify::sinks.snapshot != nullptr) verify::sinks.snapshot->Block(block);
}

std::int64_t ClockSecond() { return verify::sinks.second; }

}  // namespace gas::output
