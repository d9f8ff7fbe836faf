// The browser's engine: the computation with its output kept in memory and the clock
// second given by the page. The page starts a run at a second, runs its steps in as many
// calls as it likes, takes the console text and the snapshot bytes as they come, and
// ends the run with the closing line: the bytes are those of the console program run at
// that second with the same step count.

#include "engine/engine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "format/number_text.h"
#include "gas/dialogue.h"
#include "gas/initial_draw.h"
#include "gas/output.h"
#include "gas/state.h"
#include "verify/rerun.h"

namespace gas::engine {

namespace {

// Bytes written and not yet taken. The copy is the module's own (memory.copy with bulk
// memory), not a call into the C library's byte-by-word loop.
class Bytes {
 public:
  void Append(std::string_view s) {
    if (s.empty()) return;
    if (s.size() > bytes_.size() - used_) bytes_.resize(used_ + s.size() + bytes_.size());
    std::memcpy(bytes_.data() + used_, s.data(), s.size());
    used_ += s.size();
  }
  void Clear() { used_ = 0; }
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return used_; }

 private:
  std::vector<char> bytes_;
  std::size_t used_ = 0;
};

struct Memory {
  Bytes console;   // the report since the page last took it
  Bytes snapshot;  // the snapshot bytes since the page last took them
  std::int64_t second = 0;
};

Memory memory;

// The largest magnitude up to which every whole double is exactly an integer.
constexpr double kExactWhole = 9007199254740992.0;  // 2^53

}  // namespace

}  // namespace gas::engine

// The model's output, into the engine's memory.
namespace gas::output {

using engine::memory;

// A check of a file (engine/engine_files.cpp) runs the computation again to compare it: its
// output then goes to the comparison, as in gas-verify.
void ConsoleText(std::string_view s) {
  if (verify::Rerunning()) return verify::RerunText(s);
  memory.console.Append(s);
}

void ConsoleNumber(double v) {
  if (verify::Rerunning()) return verify::RerunNumber(v);
  char buf[format::kMaxNumberText];
  char* end = format::WriteNumber(buf, v);
  memory.console.Append({buf, static_cast<std::size_t>(end - buf)});
}

// The page takes the bytes as they come, so the snapshot held here always begins with the
// run's first block: there is nothing of another run to empty.
void StartSnapshot() { memory.snapshot.Clear(); }

void AppendBlock(std::string_view block) {
  if (verify::Rerunning()) return verify::RerunBlock(block);
  memory.snapshot.Append(block);
}

std::int64_t ClockSecond() { return verify::Rerunning() ? verify::RerunSecond() : memory.second; }

}  // namespace gas::output

extern "C" {

// Begins a run at a clock second, a whole number of seconds since 1970-01-01 00:00:00 UTC
// (a value that is not a whole number within 2^53 counts as 0): forgets what the page has
// not taken, writes the prompt, draws the initial state and its block.
GAS_EXPORT("gas_start") void GasStart(double second) {
  using namespace gas;
  using engine::kExactWhole;
  using engine::memory;
  const bool whole = second >= -kExactWhole && second <= kExactWhole &&
                     static_cast<double>(static_cast<std::int64_t>(second)) == second;
  memory.second = whole ? static_cast<std::int64_t>(second) : 0;
  memory.console.Clear();
  memory.snapshot.Clear();
  F = 0;
  p = 0;
  AskForSteps();
  InitialPoints();
}

// Runs n more steps of the run; none when n is 0 or negative.
GAS_EXPORT("gas_steps") void GasSteps(std::int32_t n) { gas::RunSteps(n); }

// Ends the run with the closing line.
GAS_EXPORT("gas_finish") void GasFinish() { gas::CloseRun(); }

// Where the console text and the snapshot bytes not yet taken begin, and how many there
// are; both move whenever the engine writes.
GAS_EXPORT("gas_console_data") const char* GasConsoleData() {
  return gas::engine::memory.console.data();
}
GAS_EXPORT("gas_console_size") std::size_t GasConsoleSize() {
  return gas::engine::memory.console.size();
}
GAS_EXPORT("gas_snapshot_data") const char* GasSnapshotData() {
  return gas::engine::memory.snapshot.data();
}
GAS_EXPORT("gas_snapshot_size") std::size_t GasSnapshotSize() {
  return gas::engine::memory.snapshot.size();
}

// Forgets the console text and the snapshot bytes that the page has taken.
GAS_EXPORT("gas_console_taken") void GasConsoleTaken() { gas::engine::memory.console.Clear(); }
GAS_EXPORT("gas_snapshot_taken") void GasSnapshotTaken() { gas::engine::memory.snapshot.Clear(); }

}  // extern "C"
