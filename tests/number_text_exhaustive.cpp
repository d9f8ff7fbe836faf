// Long-running check of WriteNumber against the snprintf reference:
//   number_text_exhaustive [patterns (default 300000000)] [seed (default 1)]
// Each random 64-bit pattern is checked as it is and with its binary exponent moved into
// 2^-70..2^100, where the fast path works; then every exact tie, the neighbourhoods of every power
// of ten and of many rounding midpoints in every decade. Exits 1 on any mismatch.

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "tests/support/neighbourhood.h"
#include "tests/support/reference_number_text.h"
#include "text/number_text.h"

namespace {

// Counts the values checked and reports the first mismatches.
struct Checker {
  std::uint64_t checked = 0;
  std::uint64_t mismatches = 0;

  // Checks one value.
  void Check(double v) {
    ++checked;
    char buf[gas::text::kMaxNumberText];
    const char* end = gas::text::WriteNumber(buf, v);
    const std::string want = gas::text::ReferenceNumberText(v);
    const auto length = end - buf;
    if (length >= 0 && static_cast<std::size_t>(length) == want.size() &&
        want.compare(0, want.size(), buf, want.size()) == 0) {
      return;
    }
    if (++mismatches <= 20) {
      const std::string got = length >= 0 && static_cast<std::size_t>(length) <= sizeof buf
                                  ? std::string(buf, static_cast<std::size_t>(length))
                                  : std::string("<bad end>");
      std::printf("MISMATCH %a (bits 0x%016" PRIx64 "): wrote \"%s\", reference \"%s\"\n", v,
                  std::bit_cast<std::uint64_t>(v), got.c_str(), want.c_str());
    }
  }

  // Checks v and the `ulps` doubles on each side of it.
  void CheckNeighbourhood(double v, int ulps) {
    gas::testing::ForNeighbourhood(v, ulps, [this](double u) { Check(u); });
  }
};

// Checks every double that is exactly a six-digit midpoint: (2r + 1) * 10^j / 2 for j >= 0, and
// odd / 2^(m + 1) whenever odd * 5^m is such a 2r + 1; each also with its sign flipped.
void CheckAllExactTies(Checker& checker) {
  std::uint64_t pow5 = 1;
  for (int j = 0; j <= 13; ++j, pow5 *= 5) {
    for (std::uint64_t r = 100000; r <= 999999; ++r) {
      const std::uint64_t odd = (2 * r + 1) * pow5;
      if (odd >= (std::uint64_t{1} << 53)) break;
      const double v = std::ldexp(static_cast<double>(odd), j - 1);
      checker.Check(v);
      checker.Check(-v);
    }
  }
  pow5 = 5;
  for (int m = 1; m <= 9; ++m, pow5 *= 5) {
    for (std::uint64_t odd = 1; odd * pow5 < 2'000'000; odd += 2) {
      if (odd * pow5 < 200'000) continue;
      const double v = std::ldexp(static_cast<double>(odd), -(m + 1));
      checker.Check(v);
      checker.Check(-v);
    }
  }
}

// Checks around every power of ten and around random midpoints d.ddddd5e<e> in every decade.
void CheckDecades(Checker& checker, std::mt19937_64& rng) {
  std::uniform_int_distribution<int> significand(100000, 999999);
  char text[32];
  for (int e = -330; e <= 308; ++e) {
    std::snprintf(text, sizeof text, "1e%d", e);
    checker.CheckNeighbourhood(std::strtod(text, nullptr), 64);
    std::snprintf(text, sizeof text, "9.999995e%d", e);
    checker.CheckNeighbourhood(std::strtod(text, nullptr), 64);
    for (int i = 0; i < 2000; ++i) {
      const int d = significand(rng);
      std::snprintf(text, sizeof text, "%d.%05d5e%d", d / 100000, d % 100000, e);
      checker.CheckNeighbourhood(std::strtod(text, nullptr), 4);
    }
  }
}

}  // namespace

// Runs the checks and prints the count checked and the mismatches found.
int main(int argc, char** argv) {
  const std::uint64_t patterns = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300'000'000;
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::uint64_t> biased_exponent(1023 - 70, 1023 + 100);
  Checker checker;
  for (std::uint64_t i = 0; i < patterns; ++i) {
    const std::uint64_t bits = rng();
    checker.Check(std::bit_cast<double>(bits));
    const std::uint64_t moved = (bits & 0x800fffffffffffff) | biased_exponent(rng) << 52;
    checker.Check(std::bit_cast<double>(moved));
  }
  const std::uint64_t random_checked = checker.checked;
  CheckAllExactTies(checker);
  CheckDecades(checker, rng);
  std::printf("seed %" PRIu64 ": checked %" PRIu64 " values (%" PRIu64 " from %" PRIu64
              " random patterns, %" PRIu64 " hard cases), %" PRIu64 " mismatches\n",
              seed, checker.checked, random_checked, patterns, checker.checked - random_checked,
              checker.mismatches);
  return checker.mismatches == 0 ? 0 : 1;
}
