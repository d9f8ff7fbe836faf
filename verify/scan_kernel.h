#pragma once

#include <cstdint>

// The seed scan: which seeds of a range draw at least one of up to three anchor draws.
// Declarations only, no inline code: the kernels are compiled once per instruction set,
// and code they shared with the rest of the program could be taken from the wrong one.
namespace gas::verify {

// Up to three draws of the first block, by their output index (ascending, distinct, each
// below kShortcutOutputs) and their value 0..32767.
struct Anchors {
  int count = 0;
  std::uint32_t output[3] = {0, 0, 0};
  std::uint32_t draw[3] = {0, 0, 0};
};

// Scans the count seeds first, first + 1, ... (modulo 2^32, count at most 2^32) and writes
// those whose generator draws at least one anchor at its output index to found, in
// ascending order from first, at most capacity of them. Returns how many there are, also
// beyond capacity.
using ScanKernel = std::uint64_t (*)(std::uint32_t first, std::uint64_t count,
                                     const Anchors& anchors, std::uint32_t* found,
                                     std::uint64_t capacity);

// One seed after the other through the shortcut (verify/shortcut.cpp): the reference.
std::uint64_t ScanScalar(std::uint32_t first, std::uint64_t count, const Anchors& anchors,
                         std::uint32_t* found, std::uint64_t capacity);

// Many seeds side by side in vector registers (verify/scan_kernel.inc), built for the
// compiler's default target.
std::uint64_t ScanPortable(std::uint32_t first, std::uint64_t count, const Anchors& anchors,
                           std::uint32_t* found, std::uint64_t capacity);

#if defined(GAS_SCAN_X86)
// The same, built for SSE4.1, AVX2 and AVX-512; each runs only where the processor has it.
std::uint64_t ScanSse41(std::uint32_t first, std::uint64_t count, const Anchors& anchors,
                        std::uint32_t* found, std::uint64_t capacity);
std::uint64_t ScanAvx2(std::uint32_t first, std::uint64_t count, const Anchors& anchors,
                       std::uint32_t* found, std::uint64_t capacity);
std::uint64_t ScanAvx512(std::uint32_t first, std::uint64_t count, const Anchors& anchors,
                         std::uint32_t* found, std::uint64_t capacity);
#endif

}  // namespace gas::verify
