#include "native/native_output.h"

#include <cstdlib>
#include <ctime>

#include "gas/output.h"
#include "native/console.h"
#include "native/snapshot_file.h"

// The console program's output: standard output, result.txt in the working directory and
// the system clock.
namespace gas::output {

namespace {

native::SnapshotFile* snapshot_file = nullptr;  // where the blocks go, owned by main or a test

// A block with nowhere to go is a fault of the program, not of the file: it stops there.
native::SnapshotFile& BlocksFile() {
  if (snapshot_file == nullptr) std::abort();
  return *snapshot_file;
}

}  // namespace

void SendSnapshotsTo(native::SnapshotFile* file) { snapshot_file = file; }

void ConsoleText(std::string_view s) { native::ConsoleText(s); }

void ConsoleNumber(double v) { native::ConsoleNumber(v); }

void StartSnapshot() { native::StartSnapshotFile(BlocksFile()); }

void AppendBlock(std::string_view block) { native::AppendSnapshotBlock(BlocksFile(), block); }

std::int64_t ClockSecond() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace gas::output
