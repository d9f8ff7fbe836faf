/*
 * Lists the scan kernels from narrowest to widest, each flagged for processor support, and picks
 * one by keeping the last usable entry.
 */
#include "verify/seed_scan.h"

#include <vector>

#include "verify/scan_kernel.h"

namespace gas::verify {

std::vector<Kernel> Kernels() {
  std::vector<Kernel> kernels = {{"scalar", ScanScalar, true}, {"portable", ScanPortable, true}};
#if defined(GAS_SCAN_X86)
  __builtin_cpu_init();
  kernels.push_back({"sse4.1", ScanSse41, __builtin_cpu_supports("sse4.1") != 0});
  kernels.push_back({"avx2", ScanAvx2, __builtin_cpu_supports("avx2") != 0});
  kernels.push_back({"avx512f", ScanAvx512, __builtin_cpu_supports("avx512f") != 0});
#endif
  return kernels;
}

Kernel FastestKernel() {
  Kernel best{};
  for (const Kernel& k : Kernels()) {
    // Later entries win, so the order of the list is the ranking.
    if (k.usable) best = k;
  }
  return best;
}

}  // namespace gas::verify
