#include <unistd.h>

#include <cstdint>

#include "gas/dialogue.h"
#include "gas/initial_draw.h"
#include "native/console.h"
#include "native/diagnostics.h"
#include "native/native_output.h"
#include "native/process.h"
#include "native/snapshot_file.h"
#include "native/step_count.h"

// Asks for a number of steps, runs them, and reports after each step the pressure
// measured at the walls, the kinetic pressure and their difference.
int main() {
  using namespace gas;
  native::PrepareProcess();
  // The report written into the snapshot file would ruin both.
  if (native::ReportGoesIntoSnapshotFile()) return 1;
  // One run per file: a second one would empty the file under the first. The locks are
  // held as long as the record.
  native::SnapshotFile file;
  if (!native::ClaimSnapshotFile(file)) return 1;

  AskForSteps();
  const native::StepCount count = native::ReadStepCount(STDIN_FILENO);
  if (count.status != native::StepCount::Status::kNumber) {
    // A request that cannot be read runs nothing and leaves the last run's file alone.
    native::WriteDiagnostic(native::StepCountProblem(count, native::StandardInputClosed()));
    // Told first: the rest of a typed line may be long in coming.
    if (count.line_left) native::TakeRestOfLine(STDIN_FILENO);
    return 1;
  }
  const std::int32_t k = count.k;
  if (!native::HoldSnapshotFile(file)) return 1;

  output::SendSnapshotsTo(&file);
  InitialPoints();
  RunSteps(k);
  CloseRun();
  return native::FinishRun(file);
}
