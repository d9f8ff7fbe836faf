#pragma once

// The reference that WriteNumber is checked against, and the hard values it is checked
// on, shared by the unit tests, the long exhaustive check and the fuzz target.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace gas::testing {

// The program's number text as the C library writes it: "%.6g", with the exponent widened to
// at least three digits and every NaN written "nan" (glibc writes "-nan" for a negative NaN).
inline std::string ReferenceNumberText(double v) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.6g", v);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return "snprintf failed";
  std::string text(buf, static_cast<std::size_t>(n));
  if (text == "-nan") return "nan";
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  // "e+06" has two exponent digits after the sign; pad to three.
  const std::size_t digits = text.size() - (e + 2);
  if (digits < 3) text.insert(e + 2, 3 - digits, '0');
  return text;
}

// Calls check(v), then check on each of the `ulps` doubles above and below v, nearest first.
template <class Check>
void ForNeighbourhood(double v, int ulps, Check check) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  check(v);
  double up = v;
  double down = v;
  for (int i = 0; i < ulps; ++i) {
    up = std::nextafter(up, kInf);
    down = std::nextafter(down, -kInf);
    check(up);
    check(down);
  }
}

// Compares the text that write(v) gives with the reference on many values, telling
// mismatch(v, written, reference) of the first `shown` mismatches.
class ReferenceComparison {
 public:
  using Write = std::function<std::string(double)>;
  using Mismatch = std::function<void(double, const std::string&, const std::string&)>;

  ReferenceComparison(Write write, Mismatch mismatch, std::uint64_t shown)
      : write_(std::move(write)), mismatch_(std::move(mismatch)), shown_(shown) {}

  void Check(double v) {
    ++checked_;
    const std::string written = write_(v);
    const std::string reference = ReferenceNumberText(v);
    if (written == reference) return;
    if (++mismatches_ <= shown_) mismatch_(v, written, reference);
  }

  // Checks v and the `ulps` doubles on each side of it.
  void CheckNeighbourhood(double v, int ulps) {
    ForNeighbourhood(v, ulps, [this](double u) { Check(u); });
  }

  std::uint64_t checked() const { return checked_; }
  std::uint64_t mismatches() const { return mismatches_; }

 private:
  Write write_;
  Mismatch mismatch_;
  std::uint64_t shown_;
  std::uint64_t checked_ = 0;
  std::uint64_t mismatches_ = 0;
};

// bits with its binary exponent replaced by one drawn from 2^-70..2^100, its sign and
// significand kept: uniform bit patterns seldom land in the decades a run writes, where the
// fast path works.
inline double InCommonDecades(std::uint64_t bits, std::mt19937_64& rng) {
  std::uniform_int_distribution<std::uint64_t> biased_exponent(1023 - 70, 1023 + 100);
  return std::bit_cast<double>((bits & 0x800fffffffffffff) | biased_exponent(rng) << 52);
}

// Visits every double that is exactly a midpoint r + 1/2 at the sixth digit: (2r + 1) *
// 10^j / 2 for j >= 0, for each six-digit r that significands(j, use) hands to use(r), and
// every odd / 2^(m + 1) whose odd * 5^m is such a 2r + 1 (the only ones below 10^5).
template <class Significands, class Visit>
void ForEachExactTie(Significands significands, Visit visit) {
  std::uint64_t pow5 = 1;
  for (int j = 0; j <= 13; ++j, pow5 *= 5) {
    significands(j, [&](std::uint64_t r) {
      const std::uint64_t odd = (2 * r + 1) * pow5;
      // Beyond 2^53 the odd number is not a double exactly.
      if (odd < (std::uint64_t{1} << 53)) visit(std::ldexp(static_cast<double>(odd), j - 1));
    });
  }
  pow5 = 5;
  for (int m = 1; m <= 9; ++m, pow5 *= 5) {
    for (std::uint64_t odd = 1; odd * pow5 < 2'000'000; odd += 2) {
      if (odd * pow5 > 200'000) visit(std::ldexp(static_cast<double>(odd), -(m + 1)));
    }
  }
}

// Where a decade's texts change: the double nearest to a power of ten, to the midpoint
// 9.999995 that carries into the next decade, and to a midpoint d.ddddd5 between two
// six-digit results.
enum class DecadeEdge { kPowerOfTen, kCarry, kMidpoint };

// For every decimal exponent e a double reaches, from -330 to 308, visits (edge, v) with the
// double nearest to 10^e, to 9.999995 * 10^e, and to `midpoints` random midpoints
// d.ddddd5 * 10^e.
template <class Visit>
void ForEachDecadeEdge(std::mt19937_64& rng, int midpoints, Visit visit) {
  std::uniform_int_distribution<int> significand(100000, 999999);
  char text[32];
  for (int e = -330; e <= 308; ++e) {
    std::snprintf(text, sizeof text, "1e%d", e);
    visit(DecadeEdge::kPowerOfTen, std::strtod(text, nullptr));
    std::snprintf(text, sizeof text, "9.999995e%d", e);
    visit(DecadeEdge::kCarry, std::strtod(text, nullptr));
    for (int i = 0; i < midpoints; ++i) {
      const int d = significand(rng);
      std::snprintf(text, sizeof text, "%d.%05d5e%d", d / 100000, d % 100000, e);
      visit(DecadeEdge::kMidpoint, std::strtod(text, nullptr));
    }
  }
}

// Where the decade of a value can change within a binade: visits, for every binade [2^e2,
// 2^(e2 + 1)) with e2 from -80 to 110 (beyond the range where WriteNumber scales by a power of
// ten on both sides), both signs, the first and the last double of each of its 64 equal parts by
// significand, which include the parts of any coarser cut into 2, 4, ... 32.
template <class Visit>
void ForEachBinadePart(Visit visit) {
  constexpr int kPartBits = 6;
  for (int e2 = -80; e2 <= 110; ++e2) {
    for (std::uint64_t part = 0; part < (std::uint64_t{1} << kPartBits); ++part) {
      const std::uint64_t first =
          static_cast<std::uint64_t>(e2 + 1023) << 52 | part << (52 - kPartBits);
      const std::uint64_t last = first + (std::uint64_t{1} << (52 - kPartBits)) - 1;
      for (const std::uint64_t bits : {first, last}) {
        visit(std::bit_cast<double>(bits));
        visit(-std::bit_cast<double>(bits));
      }
    }
  }
}

}  // namespace gas::testing
