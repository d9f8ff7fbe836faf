#pragma once

#include <cstdint>

namespace gas {

// The console dialogue that the native program and the browser's engine both hold, in
// this order: the prompt, the initial state (InitialPoints), the steps with their report
// lines, the closing line.

// Writes the prompt for the number of steps.
void AskForSteps();

// Runs k steps of the run; none when k is 0 or negative.
void RunSteps(std::int32_t k);

// Writes the closing line of a finished run.
void CloseRun();

}  // namespace gas
