// Benchmarks of one step: its physics alone, the snapshot block (formatting alone and
// formatting with the append), and the whole step as the run loop does it, with the
// snapshot file in a temporary directory and the report lines going to /dev/null.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "format/block_text.h"
#include "gas/initial_draw.h"
#include "gas/pair_search.h"
#include "gas/record.h"
#include "gas/state.h"
#include "gas/step.h"
#include "native/console.h"
#include "native/native_output.h"
#include "native/snapshot_file.h"

namespace {

using gas::N;
using gas::Point;

// The clock second the whole-run comparison pins, as the first seed.
constexpr std::uint32_t kFirstSeed = 1767225600;

// Steps between truncations of the snapshot file, so that it stays a few megabytes.
constexpr std::int64_t kStepsPerFile = 1000;

Point current[N];
Point next[N];

// Draws a fresh initial state as the run does, into the benchmark's own arrays.
void DrawState(std::uint32_t seed) {
  gas::DrawPoints(seed, current);
  std::copy(std::begin(current), std::end(current), next);
  gas::Points = current;
  gas::PointsTemp = next;
  gas::F = 0;
  gas::p = 0;
}

// Advances a fresh state by some steps, so that a benchmark sees the numbers of that
// point of a run.
void StateAfter(std::int64_t steps) {
  gas::ResetPairSearch();
  DrawState(kFirstSeed);
  for (std::int64_t s = 0; s < steps; ++s) {
    gas::Phases();
    gas::F = 0;
  }
}

// Runs a benchmark inside a fresh temporary directory, so that result.txt lands there,
// with the console sent to /dev/null.
class Scratch {
 public:
  Scratch() : before_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "gas-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    std::filesystem::current_path(path_);
    null_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_ < 0) std::abort();
    gas::native::ResetConsole(null_, false);
    gas::output::SendSnapshotsTo(&file_);
    gas::native::StartSnapshotFile(file_);
  }
  ~Scratch() {
    gas::output::SendSnapshotsTo(nullptr);
    gas::native::ResetConsole(STDOUT_FILENO, false);
    ::close(null_);
    std::filesystem::current_path(before_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Counts one block appended; every kStepsPerFile blocks the file is emptied, outside the
  // timing.
  void Appended(benchmark::State& state) {
    if (++blocks_ < kStepsPerFile) return;
    state.PauseTiming();
    gas::native::StartSnapshotFile(file_);
    blocks_ = 0;
    state.ResumeTiming();
  }

 private:
  std::int64_t blocks_ = 0;
  std::filesystem::path before_;
  std::filesystem::path path_;
  int null_ = -1;
  gas::native::SnapshotFile file_;  // the blocks' file, as the run keeps it
};

// A drawn state, drawn afresh from the next seed every `period` steps, outside the timing.
// Each benchmark starts the pair search afresh, so that what ran before it does not change
// what it measures; a redraw leaves the search as it is, or the full sort and the axis
// review of a fresh start would be timed with every drawn state.
class Redrawn {
 public:
  explicit Redrawn(std::int64_t period) : period_(period) {
    gas::ResetPairSearch();
    DrawState(seed_);
  }

  // Counts the step about to be taken, drawing a fresh state first when one is due.
  void BeforeStep(benchmark::State& state) {
    if (since_++ < period_) return;
    state.PauseTiming();
    DrawState(++seed_);
    since_ = 1;
    state.ResumeTiming();
  }

 private:
  std::int64_t period_;
  std::int64_t since_ = 0;
  std::uint32_t seed_ = kFirstSeed;
};

// The physics of one step. The gas changes as it runs: early on the particles are in the
// box, hit the walls and each other; later most have left through the walls' bands and
// fly free. A fresh state is drawn every range(0) steps, so range(0) = 100 measures the
// early steps and 20000 the average of a run of that length.
void BM_Physics(benchmark::State& state) {
  Redrawn redrawn(state.range(0));
  for (auto _ : state) {
    redrawn.BeforeStep(state);
    gas::Phases();
    gas::F = 0;
    benchmark::DoNotOptimize(gas::Points);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Physics)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond);

// A run's blocks repeat many of the numbers of the block before, which the block text
// makes use of, so its benchmarks format consecutive states rather than one state over
// and over: kStates states from the one after `steps` steps on, taken in turn (the turn
// from the last back to the first is a jump, one block in kStates).
constexpr std::size_t kStates = 64;

struct States {
  std::vector<std::array<Point, N>> states;

  explicit States(std::int64_t steps) : states(kStates) {
    StateAfter(steps);
    for (auto& kept : states) {
      std::copy(gas::Points, gas::Points + N, kept.begin());
      gas::Phases();
      gas::F = 0;
    }
  }

  ~States() { DrawState(kFirstSeed); }  // the handles back on the benchmark's own arrays
  States(const States&) = delete;
  States& operator=(const States&) = delete;

  // Makes the next of the states the current one, as the run's exchange of handles does.
  void Next() {
    gas::Points = states[next_].data();
    next_ = (next_ + 1) % states.size();
  }

 private:
  std::size_t next_ = 0;
};

// The text of one snapshot block, formatted in memory, for the states after range(0)
// steps.
void BM_BlockText(benchmark::State& state) {
  States states(state.range(0));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    states.Next();
    const std::string_view block = gas::format::BlockText(gas::Points, N);
    bytes += static_cast<std::int64_t>(block.size());
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BlockText)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The snapshot of one step: the block text and its append (open, write, close).
void BM_Record(benchmark::State& state) {
  Scratch scratch;
  States states(state.range(0));
  for (auto _ : state) {
    states.Next();
    gas::Record();
    scratch.Appended(state);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Record)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A whole step as the run loop does it: physics, snapshot and the two report lines. A
// fresh state is drawn every range(0) steps, as in BM_Physics.
void BM_Step(benchmark::State& state) {
  Scratch scratch;
  Redrawn redrawn(state.range(0));
  for (auto _ : state) {
    redrawn.BeforeStep(state);
    gas::Step();
    scratch.Appended(state);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Step)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The floor under BM_Step: the same bytes (a block of the state after range(0) steps and
// two report lines) written the way a step must write them, open, write and close for
// the block and one write per line, with nothing computed. BM_Step / BM_IoFloor says how
// far a step is above what its output costs.
void BM_IoFloor(benchmark::State& state) {
  Scratch scratch;
  StateAfter(state.range(0));
  const std::string block(gas::format::BlockText(gas::Points, N));
  const std::string first = "0.0346501 0.0348109\n";
  const std::string second = " -0.000160772\n";
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) std::abort();
  for (auto _ : state) {
    const int fd =
        ::open(gas::native::kSnapshotFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
      state.SkipWithError("cannot append to result.txt");
      break;
    }
    ::close(fd);
    if (::write(null, first.data(), first.size()) < 0 ||
        ::write(null, second.data(), second.size()) < 0) {
      state.SkipWithError("cannot write to /dev/null");
      break;
    }
    scratch.Appended(state);
  }
  ::close(null);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IoFloor)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
