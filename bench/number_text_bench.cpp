// Per-value cost of the program's number text against std::to_chars and snprintf: on a drawn
// mix of values, and on the values a real run wrote, read from its result.txt.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "format/number_text.h"

namespace {

// A fixed mix like one step's output: positions, velocities, zeros, pressures, and a few values
// that go to exponent notation.
std::vector<double> RunMix() {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> values;
  constexpr int kCount = 4096;
  values.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    const double pick = unit(rng);
    if (pick < 0.45) {
      values.push_back(std::round(unit(rng) * 100.0 * 1e4) / 1e4);  // position, six digits
    } else if (pick < 0.85) {
      values.push_back(unit(rng) * 20.0 - 10.0);  // velocity
    } else if (pick < 0.90) {
      values.push_back(0.0);
    } else if (pick < 0.97) {
      values.push_back(std::pow(10.0, -3.0 + unit(rng)));  // pressure
    } else {
      values.push_back(std::pow(10.0, -9.0 + 18.0 * unit(rng)));  // 1e-9..1e9
    }
  }
  return values;
}

const std::vector<double>& Mix() {
  static const std::vector<double> values = RunMix();
  return values;
}

// Writes the whole mix per iteration, one value after another into a line as the program does,
// each followed by a space; items are values, so the reported rate is per value.
template <typename Write>
void WriteAll(benchmark::State& state, const std::vector<double>& values, Write write) {
  if (values.empty()) {
    state.SkipWithError("no values to write");
    return;
  }
  std::vector<char> line(values.size() * 64);
  for (auto _ : state) {
    char* p = line.data();
    for (const double v : values) {
      p = write(p, v);
      *p++ = ' ';
    }
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  const auto count = static_cast<std::int64_t>(values.size());
  state.SetItemsProcessed(state.iterations() * count);
  // Seconds per value, which the report shows with a unit (e.g. per_value=9.2ns).
  state.counters["per_value"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Each writer its own type, so that the loop calls it directly.
constexpr auto WriteNumber = [](char* out, double v) { return gas::format::WriteNumber(out, v); };

constexpr auto ToChars = [](char* out, double v) {
  return std::to_chars(out, out + 64, v, std::chars_format::general, 6).ptr;
};

constexpr auto Snprintf = [](char* out, double v) {
  return out + std::snprintf(out, 64, "%.6g", v);
};

void BM_WriteNumber(benchmark::State& state) { WriteAll(state, Mix(), WriteNumber); }
void BM_ToCharsGeneral6(benchmark::State& state) { WriteAll(state, Mix(), ToChars); }
void BM_Snprintf(benchmark::State& state) { WriteAll(state, Mix(), Snprintf); }

BENCHMARK(BM_WriteNumber);
BENCHMARK(BM_ToCharsGeneral6);
BENCHMARK(BM_Snprintf);

// The numbers of a real run: the result.txt that the bench build makes with the program at a
// pinned clock (20000 steps, bench/CMakeLists.txt), or the one GAS_BENCH_RESULT names. One block
// in kBlockStride is taken, spread over the whole run, so that the early crowded states and the
// late spread ones weigh as they do in the file; with it the two blocks before, to tell which of
// its numbers the block text formats afresh.
constexpr std::size_t kBlockStride = 100;
constexpr std::size_t kFields = 6;

struct RealValues {
  std::vector<double> all;         // every number of the blocks taken
  std::vector<double> positions;   // their x, y and z
  std::vector<double> velocities;  // their Vi, Vj and Vk
  // Their numbers that differ from the number in the same place one and two blocks before:
  // the ones the block text does not find remembered and formats.
  std::vector<double> fresh;
  std::string problem;  // why there are none, when there are none
};

// The numbers of one particle line, or none when it is not one.
std::vector<double> LineValues(std::string_view line) {
  std::vector<double> values;
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p < end) {
    double v = 0;
    const auto [next, error] = std::from_chars(p, end, v);
    if (error != std::errc{} || next == end || *next != ' ') return {};
    values.push_back(v);
    p = next + 1;
  }
  return values.size() == kFields ? values : std::vector<double>{};
}

RealValues ReadRealValues() {
  RealValues real;
  const char* named = std::getenv("GAS_BENCH_RESULT");
  const std::string path = named != nullptr && *named != '\0' ? named : GAS_BENCH_RESULT_DEFAULT;
  std::ifstream in(path);
  if (!in) {
    real.problem = "cannot read " + path +
                   " (the bench build makes it with the real_run target; or name a result.txt "
                   "with GAS_BENCH_RESULT)";
    return real;
  }
  // The blocks kBlockStride - 3 to kBlockStride - 1 of every kBlockStride, the last one taken.
  std::vector<double> before[2];
  std::vector<double> block;
  std::size_t index = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      const std::size_t phase = index % kBlockStride;
      if (phase == kBlockStride - 1) {
        real.all.insert(real.all.end(), block.begin(), block.end());
        for (std::size_t i = 0; i < block.size(); ++i) {
          (i % kFields < 3 ? real.positions : real.velocities).push_back(block[i]);
          if (before[0].size() == block.size() && before[1].size() == block.size() &&
              block[i] != before[0][i] && block[i] != before[1][i]) {
            real.fresh.push_back(block[i]);
          }
        }
      } else if (phase + 3 >= kBlockStride) {
        before[1].swap(before[0]);
        before[0].swap(block);
      }
      block.clear();
      ++index;
      continue;
    }
    if (index % kBlockStride + 3 < kBlockStride) continue;
    const std::vector<double> values = LineValues(line);
    if (values.empty()) {
      real.problem = path + " holds a line that is not six numbers: " + line;
      real.all.clear();
      return real;
    }
    block.insert(block.end(), values.begin(), values.end());
  }
  if (real.all.empty())
    real.problem = path + " holds fewer than " + std::to_string(kBlockStride) + " blocks";
  return real;
}

const RealValues& Real() {
  static const RealValues real = ReadRealValues();
  return real;
}

// The sets of a real run's numbers the cases write.
enum class Set { kAll, kPositions, kVelocities, kFresh };

const std::vector<double>& RealSet(Set set) {
  const RealValues& real = Real();
  switch (set) {
    case Set::kPositions:
      return real.positions;
    case Set::kVelocities:
      return real.velocities;
    case Set::kFresh:
      return real.fresh;
    case Set::kAll:
      break;
  }
  return real.all;
}

template <typename Write>
void BM_Real(benchmark::State& state, Write write, Set set) {
  if (!Real().problem.empty()) {
    state.SkipWithError(Real().problem.c_str());
    return;
  }
  WriteAll(state, RealSet(set), write);
}

// Each set written by WriteNumber and then by std::to_chars, so that the two of a set run one
// after the other and their ratio is taken on about the same machine load.
// The cases are named BM_Real/<writer>/<set>, which clang-format would space out.
// clang-format off
BENCHMARK_CAPTURE(BM_Real, WriteNumber/all, WriteNumber, Set::kAll);
BENCHMARK_CAPTURE(BM_Real, ToChars/all, ToChars, Set::kAll);
BENCHMARK_CAPTURE(BM_Real, WriteNumber/positions, WriteNumber, Set::kPositions);
BENCHMARK_CAPTURE(BM_Real, ToChars/positions, ToChars, Set::kPositions);
BENCHMARK_CAPTURE(BM_Real, WriteNumber/velocities, WriteNumber, Set::kVelocities);
BENCHMARK_CAPTURE(BM_Real, ToChars/velocities, ToChars, Set::kVelocities);
BENCHMARK_CAPTURE(BM_Real, WriteNumber/fresh, WriteNumber, Set::kFresh);
BENCHMARK_CAPTURE(BM_Real, ToChars/fresh, ToChars, Set::kFresh);
// clang-format on

}  // namespace

BENCHMARK_MAIN();
