#pragma once

#include <cstdint>
#include <string_view>

// Everything the computation (the model in gas/, the number and block text in format/)
// needs from outside itself: where the console report and the snapshot blocks go, and the
// clock second that seeds the initial draw. The console program's implementation
// (native/native_output.cpp) writes standard output and result.txt and reads the system
// clock; the browser's engine (engine/engine.cpp) keeps both texts in memory and takes the
// second the page gives.
namespace gas::output {

// Adds text to the console report; a line end completes a line.
void ConsoleText(std::string_view s);

// Adds a number in the program's number text to the console report.
void ConsoleNumber(double v);

// Empties the snapshot before a run's first block.
void StartSnapshot();

// Adds one block, whole, to the snapshot.
void AppendBlock(std::string_view block);

// The current time in whole seconds since 1970-01-01 00:00:00 UTC.
std::int64_t ClockSecond();

}  // namespace gas::output
