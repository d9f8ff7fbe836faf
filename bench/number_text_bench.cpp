// Per-value cost of the program's number text against std::to_chars and snprintf, on the mix of
// values a run writes.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "text/number_text.h"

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
void WriteMix(benchmark::State& state, Write write) {
  const std::vector<double>& values = Mix();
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

void BM_WriteNumber(benchmark::State& state) {
  WriteMix(state, [](char* out, double v) { return gas::text::WriteNumber(out, v); });
}

void BM_ToCharsGeneral6(benchmark::State& state) {
  WriteMix(state, [](char* out, double v) {
    return std::to_chars(out, out + 64, v, std::chars_format::general, 6).ptr;
  });
}

void BM_Snprintf(benchmark::State& state) {
  WriteMix(state, [](char* out, double v) { return out + std::snprintf(out, 64, "%.6g", v); });
}

BENCHMARK(BM_WriteNumber);
BENCHMARK(BM_ToCharsGeneral6);
BENCHMARK(BM_Snprintf);

}  // namespace

BENCHMARK_MAIN();
