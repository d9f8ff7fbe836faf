#include <ctime>

#include "gas/output.h"
#include "native/block_file.h"
#include "native/console.h"

// The console program's output: standard output, result.txt in the working directory and
// the system clock.
namespace gas::output {

void ConsoleText(std::string_view s) { text::ConsoleText(s); }

void ConsoleNumber(double v) { text::ConsoleNumber(v); }

void StartSnapshot() { text::StartSnapshotFile(); }

void AppendBlock(std::string_view block) { text::AppendSnapshotBlock(block); }

std::int64_t ClockSecond() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace gas::output
