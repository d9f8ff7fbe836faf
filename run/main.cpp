#include <unistd.h>

#include <cstdint>

#include "gas/state.h"
#include "run/process.h"
#include "run/step.h"
#include "run/step_count.h"
#include "text/block_file.h"
#include "text/console.h"
#include "text/diagnostics.h"

// Asks for a number of steps, runs them, and reports after each step the pressure
// measured at the walls, the kinetic pressure and their difference.
int main() {
  using namespace gas;
  PrepareProcess();
  // The report written into the snapshot file would ruin both.
  if (text::ReportGoesIntoSnapshotFile()) return 1;
  // One run per file: a second one would empty the file under the first.
  if (!text::ClaimSnapshotFile()) return 1;

  text::ConsoleText("Enter number of steps\n");
  const StepCount count = ReadStepCount(STDIN_FILENO);
  if (count.status != StepCount::Status::kNumber) {
    // A request that cannot be read runs nothing and leaves the last run's file alone.
    text::WriteDiagnostic(StepCountProblem(count, StandardInputClosed()));
    return 1;
  }
  const std::int32_t k = count.k;
  if (!text::HoldSnapshotFile()) return 1;

  InitialPoints();
  for (std::int32_t st = 0; st < k; ++st) Step();
  text::ConsoleText("Hello world!\n");
  return FinishRun();
}
