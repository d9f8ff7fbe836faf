// The browser's engine built natively: the same computation and memory output, run the
// way viewer/bench/engine-bench.js runs the WebAssembly module, so that the two are timed
// on the same work. Prints the seconds the steps took and the bytes they wrote.
//
// Usage: engine_native SECOND STEPS [CHUNK [SNAPSHOT CONSOLE]]
// With SNAPSHOT and CONSOLE, the run's result.txt bytes and console bytes are also written
// to those two files, so that the benchmark can compare them with the module's and gas's;
// such a run is for the comparison, not for its time.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc == 5 || argc > 6) {
    std::fprintf(stderr, "usage: engine_native SECOND STEPS [CHUNK [SNAPSHOT CONSOLE]]\n");
    return 2;
  }
  const double second = std::strtod(argv[1], nullptr);
  const long steps = std::strtol(argv[2], nullptr, 10);
  const long chunk = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 200;
  if (steps < 0 || steps > INT32_MAX || chunk < 1 || chunk > INT32_MAX) {
    std::fprintf(stderr, "engine_native: STEPS and CHUNK are counts up to 2^31 - 1\n");
    return 2;
  }
  std::FILE* snapshot_file = nullptr;
  std::FILE* console_file = nullptr;
  if (argc == 6) {
    snapshot_file = std::fopen(argv[4], "wb");
    console_file = std::fopen(argv[5], "wb");
    if (snapshot_file == nullptr || console_file == nullptr) {
      std::fprintf(stderr, "engine_native: cannot write %s and %s\n", argv[4], argv[5]);
      return 1;
    }
  }
  std::size_t console = 0;
  std::size_t snapshot = 0;
  bool written = true;
  const auto take = [&] {
    console += GasConsoleSize();
    snapshot += GasSnapshotSize();
    if (snapshot_file != nullptr) {
      written = std::fwrite(GasSnapshotData(), 1, GasSnapshotSize(), snapshot_file) ==
                    GasSnapshotSize() &&
                std::fwrite(GasConsoleData(), 1, GasConsoleSize(), console_file) ==
                    GasConsoleSize() &&
                written;
    }
    GasConsoleTaken();
    GasSnapshotTaken();
  };
  const auto begin = std::chrono::steady_clock::now();
  GasStart(second);
  take();
  for (long done = 0; done < steps;) {
    const long n = steps - done < chunk ? steps - done : chunk;
    GasSteps(static_cast<std::int32_t>(n));
    done += n;
    take();
  }
  GasFinish();
  take();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
  if (snapshot_file != nullptr) {
    written = std::fclose(snapshot_file) == 0 && written;
    written = std::fclose(console_file) == 0 && written;
    if (!written) {
      std::fprintf(stderr, "engine_native: writing %s and %s failed\n", argv[4], argv[5]);
      return 1;
    }
  }
  std::printf("%.6f %zu %zu\n", took.count(), console, snapshot);
  return 0;
}
