#include <unistd.h>

#include <cstdint>

#include "gas/state.h"
#include "run/process.h"
#include "run/record.h"
#include "run/step_count.h"
#include "text/console.h"
#include "text/diagnostics.h"

// Asks for a number of steps, runs them, and reports after each step the pressure
// measured at the walls, the kinetic pressure and their difference.
int main() {
  using namespace gas;
  PrepareProcess();

  text::ConsoleText("Enter number of steps\n");
  const StepCount count = ReadStepCount(STDIN_FILENO);
  if (count.status != StepCount::Status::kNumber) {
    // A request that cannot be read runs nothing and leaves the last run's file alone.
    text::Report(StepCountProblem(count));
    return 1;
  }
  const std::int32_t k = count.k;

  InitialPoints();
  for (std::int32_t st = 0; st < k; ++st) {
    Walls();
    HitThePoint();
    Place();
    Change();
    Record();

    const std::int32_t S = 2 * (a * b + b * c + c * a);  // wall area
    F = F * 10 / static_cast<double>(t * S);
    text::ConsoleNumber(F);
    text::ConsoleText(" ");
    Energy();
    text::ConsoleText(" ");
    text::ConsoleNumber(F - p);
    text::ConsoleText("\n");
    F = 0;
    p = 0;
  }
  text::ConsoleText("Hello world!\n");
  return FinishRun();
}
