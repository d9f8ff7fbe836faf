// Benchmarks of gas-verify: the whole program on a 20,000-step file whose modification
// time is within a day of its run, beside gas's own run of those steps writing the file
// (both as processes, from start to exit, standard output to /dev/null); the seed scan of
// each kernel on one thread; and the scan of every seed on every thread.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "verify/scan_kernel.h"
#include "verify/search.h"
#include "verify/seed_scan.h"

namespace {

constexpr std::int64_t kSteps = 20000;
constexpr std::int64_t kSecond = 1767225600;  // 2026-01-01 00:00:00 UTC

// A directory of its own for the runs, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gas-verify-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Scratch& Dir() {
  static Scratch dir;
  return dir;
}

bool RunGas() {
  const std::string command = "cd '" + Dir().path() + "' && echo " + std::to_string(kSteps) +
                              " | env LD_PRELOAD='" GAS_BENCH_FAKETIME
                              "' FAKETIME='2026-01-01 00:00:00' '" GAS_BENCH_GAS "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

void BM_GasRun(benchmark::State& state) {
  if (std::string(GAS_BENCH_FAKETIME).empty()) {
    state.SkipWithError("faketime's library was not found: the run cannot be pinned");
    return;
  }
  for (auto _ : state) {
    if (!RunGas()) state.SkipWithError("gas failed");
  }
}
BENCHMARK(BM_GasRun)->Name("BM_GasRun/20000")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyRun(benchmark::State& state) {
  if (std::string(GAS_BENCH_FAKETIME).empty()) {
    state.SkipWithError("faketime's library was not found: the run cannot be pinned");
    return;
  }
  const std::string result = Dir().path() + "/result.txt";
  if (!std::filesystem::exists(result) && !RunGas()) {
    state.SkipWithError("gas failed");
    return;
  }
  // Modified an hour after the run: found in the first window.
  const struct timespec times[2] = {{kSecond + 3600, 0}, {kSecond + 3600, 0}};
  ::utimensat(AT_FDCWD, result.c_str(), times, 0);
  const std::string command = "'" GAS_BENCH_VERIFY "' '" + result + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("gas-verify did not reproduce");
  }
}
BENCHMARK(BM_VerifyRun)->Name("BM_VerifyRun/20000")->Unit(benchmark::kMillisecond)->UseRealTime();

// Anchors no seed draws all of, at the outputs the search uses: every seed is scanned.
gas::verify::Anchors SearchAnchors() {
  gas::verify::Anchors anchors;
  anchors.count = 3;
  const std::uint32_t outputs[3] = {0, 54, 108};
  for (int a = 0; a < 3; ++a) {
    anchors.output[a] = outputs[a];
    anchors.draw[a] = 12345;
  }
  return anchors;
}

void BM_Scan(benchmark::State& state, gas::verify::Kernel kernel) {
  if (!kernel.usable) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  const gas::verify::Anchors anchors = SearchAnchors();
  const std::uint64_t count = kernel.name == "scalar" ? 1 << 12 : 1 << 20;
  std::vector<std::uint32_t> found(count);
  std::uint32_t first = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel.scan(first, count, anchors, found.data(), found.size()));
    first += static_cast<std::uint32_t>(count);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

// The scan of all 2^32 seeds with every thread, as gas-verify's last window runs it, for a
// block that no seed draws.
void BM_FullSearch(benchmark::State& state) {
  gas::verify::KnownDraws draws;
  const gas::verify::Anchors anchors = SearchAnchors();
  for (int a = 0; a < 3; ++a)
    draws.r[anchors.output[a]] = static_cast<std::int32_t>(anchors.draw[a]);
  draws.known = 3;
  gas::verify::SearchOptions options;
  options.threads = std::max(1u, std::thread::hardware_concurrency());
  options.scan = gas::verify::FastestKernel().scan;
  for (auto _ : state) {
    const auto result =
        gas::verify::ScanRange(draws, anchors, 0, std::uint64_t{1} << 32, options, false);
    benchmark::DoNotOptimize(result);
  }
  state.counters["threads"] = options.threads;
  state.SetItemsProcessed(state.iterations() * (std::int64_t{1} << 32));
}
BENCHMARK(BM_FullSearch)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

const bool registered = [] {
  for (const gas::verify::Kernel& kernel : gas::verify::Kernels()) {
    benchmark::RegisterBenchmark(("BM_Scan/" + std::string(kernel.name)).c_str(), BM_Scan, kernel)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
