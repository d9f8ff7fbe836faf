// Long-running check of WriteNumber against the snprintf reference:
//   number_text_exhaustive [patterns (default 300000000)] [seed (default 1)]
// Each random 64-bit pattern is checked as it is and with its binary exponent moved into
// 2^-70..2^100, where the fast path works; then every exact tie, the neighbourhoods of every power
// of ten and of many rounding midpoints in every decade, and of the edges of 64 equal parts of
// every binade in that range. Exits 1 on any mismatch.

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "format/number_text.h"
#include "number_text_reference.h"

namespace {

using gas::testing::DecadeEdge;

// WriteNumber's text for v, or "<bad end>" when the end it returns is out of its room.
std::string Written(double v) {
  char buf[gas::format::kMaxNumberText];
  const char* end = gas::format::WriteNumber(buf, v);
  const auto length = end - buf;
  if (length < 0 || static_cast<std::size_t>(length) > sizeof buf) return "<bad end>";
  return std::string(buf, static_cast<std::size_t>(length));
}

void PrintMismatch(double v, const std::string& written, const std::string& reference) {
  std::printf("MISMATCH %a (bits 0x%016" PRIx64 "): wrote \"%s\", reference \"%s\"\n", v,
              std::bit_cast<std::uint64_t>(v), written.c_str(), reference.c_str());
}

}  // namespace

// Runs the checks and prints the count checked and the mismatches found.
int main(int argc, char** argv) {
  const std::uint64_t patterns = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300'000'000;
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::mt19937_64 rng(seed);
  gas::testing::ReferenceComparison checker(Written, PrintMismatch, 20);
  for (std::uint64_t i = 0; i < patterns; ++i) {
    const std::uint64_t bits = rng();
    checker.Check(std::bit_cast<double>(bits));
    checker.Check(gas::testing::InCommonDecades(bits, rng));
  }
  const std::uint64_t random_checked = checker.checked();
  // Every exact tie, each also with its sign flipped.
  gas::testing::ForEachExactTie(
      [](int, auto use) {
        for (std::uint64_t r = 100000; r <= 999999; ++r) use(r);
      },
      [&](double v) {
        checker.Check(v);
        checker.Check(-v);
      });
  gas::testing::ForEachDecadeEdge(rng, 2000, [&](DecadeEdge edge, double v) {
    checker.CheckNeighbourhood(v, edge == DecadeEdge::kMidpoint ? 4 : 64);
  });
  // Where the decade is read from the top significand bits: every slice edge of every binade.
  gas::testing::ForEachBinadePart([&](double v) { checker.CheckNeighbourhood(v, 64); });
  std::printf("seed %" PRIu64 ": checked %" PRIu64 " values (%" PRIu64 " from %" PRIu64
              " random patterns, %" PRIu64 " hard cases), %" PRIu64 " mismatches\n",
              seed, checker.checked(), random_checked, patterns, checker.checked() - random_checked,
              checker.mismatches());
  return checker.mismatches() == 0 ? 0 : 1;
}
