/*
 * Computes one output of a freshly seeded generator by running the seeding recurrence only as far
 * as needed, and scans a range of seeds for those whose draw matches an anchor.
 */
#include "verify/shortcut.h"

#include <cassert>
#include <cstdint>

#include "verify/mt_constants.h"
#include "verify/scan_kernel.h"

namespace gas::verify {

std::uint32_t ShortcutOutput(std::uint32_t seed, int k) {
  assert(k >= 0 && k < kShortcutOutputs);
  std::uint32_t w = seed;
  std::uint32_t word = seed;
  std::uint32_t next = seed;
  const int far = k + kMiddleWord;
  for (int i = 1; i <= far; ++i) {
    w = SeedWord(w, static_cast<std::uint32_t>(i));
    // For k = 0 the loop never gets here with i == k, so word keeps the seed, which is word 0.
    if (i == k) word = w;
    if (i == k + 1) next = w;
  }
  return Temper(TwistWord(word, next, w));
}

std::int32_t ShortcutDraw(std::uint32_t seed, int k) {
  return static_cast<std::int32_t>(ShortcutOutput(seed, k) >> kDrawShift);
}

std::uint64_t ScanScalar(std::uint32_t first, std::uint64_t count, const Anchors& anchors,
                         std::uint32_t* found, std::uint64_t capacity) {
  std::uint64_t total = 0;
  for (std::uint64_t j = 0; j < count; ++j) {
    const auto seed = static_cast<std::uint32_t>(first + j);
    bool hit = false;
    for (int a = 0; a < anchors.count && !hit; ++a) {
      const auto k = static_cast<int>(anchors.output[a]);
      hit = static_cast<std::uint32_t>(ShortcutDraw(seed, k)) == anchors.draw[a];
    }
    if (!hit) continue;
    // Hits past capacity are still counted, so a total above capacity tells that found is
    // incomplete.
    if (total < capacity) found[total] = seed;
    ++total;
  }
  return total;
}

}  // namespace gas::verify
