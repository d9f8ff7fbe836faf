/*
 * Frames a run with fixed console text and advances the shared state one Step at a time.
 */
#include "gas/dialogue.h"

#include <cstdint>

#include "gas/output.h"
#include "gas/step.h"

namespace gas {

void AskForSteps() { output::ConsoleText("Enter number of steps\n"); }

void RunSteps(std::int32_t k) {
  for (std::int32_t st = 0; st < k; ++st) Step();
}

void CloseRun() { output::ConsoleText("Hello world!\n"); }

}  // namespace gas
