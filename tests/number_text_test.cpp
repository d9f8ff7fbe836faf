#include "format/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "number_text_reference.h"

namespace gas::format {
namespace {

using testing::DecadeEdge;
using testing::ReferenceNumberText;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A value's bits and hexfloat, enough to reproduce a failure.
std::string Describe(double v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%a (bits 0x%016" PRIx64 ")", v, std::bit_cast<std::uint64_t>(v));
  return buf;
}

// WriteNumber's text for v, checking that it writes nothing outside the kMaxNumberText characters
// from where it starts.
std::string Written(double v) {
  constexpr std::size_t kGuard = 8;
  char buf[kGuard + kMaxNumberText + kGuard];
  std::memset(buf, '#', sizeof buf);
  const char* const begin = buf + kGuard;
  const char* const end = WriteNumber(buf + kGuard, v);
  for (std::size_t i = 0; i < sizeof buf; ++i) {
    if ((i < kGuard || i >= kGuard + kMaxNumberText) && buf[i] != '#') {
      ADD_FAILURE() << "wrote outside its kMaxNumberText characters for " << Describe(v);
    }
  }
  if (end < begin || end > begin + kMaxNumberText) {
    ADD_FAILURE() << "end out of range for " << Describe(v);
    return "<bad end>";
  }
  return std::string(begin, end);
}

// Compares WriteNumber with the reference; the first ten mismatches fail the test, and the
// count of them all is told at the end.
class ReferenceComparison : public gas::testing::ReferenceComparison {
 public:
  ReferenceComparison()
      : gas::testing::ReferenceComparison(
            Written,
            [](double v, const std::string& written, const std::string& reference) {
              ADD_FAILURE() << Describe(v) << ": wrote \"" << written << "\", reference \""
                            << reference << "\"";
            },
            10) {}
  ~ReferenceComparison() { EXPECT_EQ(mismatches(), 0u) << "of " << checked() << " values"; }
};

// Parses a decimal literal to the nearest double.
double Parse(const char* text) { return std::strtod(text, nullptr); }

struct Case {
  double value;
  const char* text;
};

// Hand-picked values whose texts were worked out from the rounding rule.
constexpr Case kCases[] = {
    {0.0, "0"},
    {-0.0, "-0"},
    {kInf, "inf"},
    {-kInf, "-inf"},
    {0.1, "0.1"},
    {100.0, "100"},
    {42.0, "42"},
    {-1.5, "-1.5"},
    {3.14159265, "3.14159"},
    {2.5e-5, "2.5e-005"},
    {5e-5, "5e-005"},
    {1e-5, "1e-005"},
    {1234567.0, "1.23457e+006"},
    {123456789012.0, "1.23457e+011"},
    {1e21, "1e+021"},
    {1e100, "1e+100"},
    {1e-17, "1e-017"},
    {1e-300, "1e-300"},
    {DBL_MAX, "1.79769e+308"},
    {DBL_MIN, "2.22507e-308"},
    {-DBL_MIN, "-2.22507e-308"},
    {DBL_TRUE_MIN, "4.94066e-324"},
    {1e-310, "1e-310"},
    // Rounding that carries into the next power of ten.
    {999999.5, "1e+006"},
    {999999.4, "999999"},
    {999999.0, "999999"},
    {1e6, "1e+006"},
    {99999.95, "99999.9"},  // the double is 99999.949999999997...
    {99999.96, "100000"},
    {9.9999996, "10"},
    {-9.9999996e-5, "-0.0001"},
    // The fixed/exponent switch at 1e-4.
    {0.0001, "0.0001"},
    {0.000099999949, "9.99999e-005"},
    {0.00012345678, "0.000123457"},
    {-0.000123456789, "-0.000123457"},
    // Exact binary ties go to the even digit.
    {1234565.0, "1.23456e+006"},
    {1234575.0, "1.23458e+006"},
    {123456.5, "123456"},
    {123457.5, "123458"},
    {10000.25, "10000.2"},
    {10000.75, "10000.8"},
    {1234.125, "1234.12"},
    {0.0009765625, "0.000976562"},
};

TEST(NumberText, WritesHandPickedCases) {
  for (const Case& c : kCases) EXPECT_EQ(Written(c.value), c.text) << Describe(c.value);
}

TEST(NumberText, ReferenceAgreesWithHandPickedCases) {
  for (const Case& c : kCases) EXPECT_EQ(ReferenceNumberText(c.value), c.text) << Describe(c.value);
}

// The decade of a value is found from its binade cut into slices by the top significand bits:
// a slice wholly below the binade's power of ten, one wholly above it, and the slice that holds
// it, on either side: scaled by the lower decade's factor, its values below the power keep six
// digits or carry to it, and those above it scale to more than six and are scaled again. The
// binades [8192, 16384) and [65536, 131072) hold 10^4 and 10^5, which a run's positions reach.
constexpr Case kDecadeCases[] = {
    {8192.0, "8192"},             // first slice, below 10^4
    {9000.5, "9000.5"},           // a slice below 10^4
    {9999.99, "9999.99"},         // the slice of 10^4, below it
    {10000.0, "10000"},           // the slice of 10^4, at it
    {10000.5, "10000.5"},         // the slice of 10^4, above it
    {12345.6, "12345.6"},         // a slice above 10^4
    {16383.5, "16383.5"},         // last slice, above 10^4
    {-12345.6, "-12345.6"},       // the same with the sign
    {65536.0, "65536"},           // first slice, below 10^5
    {99999.9, "99999.9"},         // the slice of 10^5, below it
    {99999.97, "100000"},         // the slice of 10^5, below it, rounding up to it
    {100000.4, "100000"},         // the slice of 10^5, above it
    {100001.0, "100001"},         // the slice of 10^5, above it
    {131071.0, "131071"},         // last slice, above 10^5
    {1048574.0, "1.04857e+006"},  // last slice of [2^19, 2^20), above 10^6
    {999999.4, "999999"},         // the slice of 10^6, below it
    {0.000999, "0.000999"},       // the slice of 10^-3, below it
    {0.00100001, "0.00100001"},   // the slice of 10^-3, above it
    // The slice [0.96875, 1) ends at 10^0, a power of ten that is also a binade's end, so its
    // highest values carry to it as those of a power's own slice do.
    {0.96875, "0.96875"},         // its first value
    {0.9999994, "0.999999"},      // below the carry
    {0.9999996, "1"},             // carried to 10^0
    {-0.9999996, "-1"},           // the same with the sign
    {0x1.fffffffffffffp-1, "1"},  // its last value
    // A power's slice, on the paths its values take after the sign has been written.
    {-99999.97, "-100000"},         // carried to 10^5
    {-100001.0, "-100001"},         // scaled again by the next decade's factor
    {-1048574.0, "-1.04857e+006"},  // the same, in exponent text
    {-9.9999996, "-10"},            // carried to 10^1
    {1000005.0, "1e+006"},          // scaled again to a tie: the exact fallback
    {-1000005.0, "-1e+006"},        // the same with the sign
};

// The digits left once trailing zeros are dropped (kept), against the digits before the point
// (whole): more, as many, fewer; in fixed-point text of each decade and in exponent text, where
// whole is 1.
constexpr Case kLayoutCases[] = {
    {123456.0, "123456"},            // x = 5: kept = whole = 6
    {100000.0, "100000"},            // x = 5: kept 1 < whole 6
    {120300.0, "120300"},            // x = 5: kept 4 < whole 6, a zero inside
    {12345.6, "12345.6"},            // x = 4: kept 6 > whole 5
    {12345.0, "12345"},              // x = 4: kept = whole = 5
    {12000.0, "12000"},              // x = 4: kept 2 < whole 5
    {1234.5, "1234.5"},              // x = 3: kept 5 > whole 4
    {100.25, "100.25"},              // x = 2: kept 5 > whole 3
    {10.0, "10"},                    // x = 1: kept 1 < whole 2
    {7.0, "7"},                      // x = 0: kept = whole = 1
    {1.23456, "1.23456"},            // x = 0: kept 6 > whole 1
    {-1.5, "-1.5"},                  // x = 0: kept 2 > whole 1, negative
    {0.25, "0.25"},                  // x = -1
    {0.000123456, "0.000123456"},    // x = -4, kept 6
    {1e6, "1e+006"},                 // exponent text: kept = whole = 1
    {1.5e7, "1.5e+007"},             // exponent text: kept 2
    {-1.23456e-7, "-1.23456e-007"},  // exponent text: kept 6, negative exponent
    {9.87654e20, "9.87654e+020"},    // exponent text near the top of the fast decades
};

TEST(NumberText, WritesEachDecadeClass) {
  for (const Case& c : kDecadeCases) {
    EXPECT_EQ(Written(c.value), c.text) << Describe(c.value);
    EXPECT_EQ(ReferenceNumberText(c.value), c.text) << Describe(c.value);
  }
}

TEST(NumberText, WritesEachLayoutClass) {
  for (const Case& c : kLayoutCases) {
    EXPECT_EQ(Written(c.value), c.text) << Describe(c.value);
    EXPECT_EQ(ReferenceNumberText(c.value), c.text) << Describe(c.value);
  }
}

// The first and last double of every slice of every binade the scaling reaches, with their
// neighbours.
TEST(NumberText, MatchesReferenceAtEveryBinadeSlice) {
  ReferenceComparison compare;
  testing::ForEachBinadePart([&](double v) { compare.CheckNeighbourhood(v, 2); });
}

TEST(NumberText, WritesEveryNaNAsNan) {
  constexpr std::uint64_t kNaNs[] = {
      0x7ff8000000000000,  // quiet
      0xfff8000000000000,  // quiet, sign bit set
      0x7ff0000000000001,  // signalling
      0xfff0000000000001,  // signalling, sign bit set
      0x7fffffffffffffff,  // all payload bits
      0xffffffffffffffff,  // all payload bits, sign bit set
      0x7ff8000000123456,  // quiet with a payload
  };
  for (const std::uint64_t bits : kNaNs) {
    const double v = std::bit_cast<double>(bits);
    ASSERT_TRUE(std::isnan(v));
    EXPECT_EQ(Written(v), "nan") << Describe(v);
    EXPECT_EQ(ReferenceNumberText(v), "nan") << Describe(v);
  }
}

TEST(NumberText, MatchesReferenceOnRandomBitPatterns) {
  std::mt19937_64 rng(0x6e756d62);
  ReferenceComparison compare;
  for (int i = 0; i < 2'000'000; ++i) compare.Check(std::bit_cast<double>(rng()));
}

TEST(NumberText, MatchesReferenceOnRandomSignificandsAcrossCommonDecades) {
  std::mt19937_64 rng(0x73696700);
  ReferenceComparison compare;
  for (int i = 0; i < 1'000'000; ++i) compare.Check(testing::InCommonDecades(rng(), rng));
}

TEST(NumberText, MatchesReferenceOnValuesOfARun) {
  std::mt19937_64 rng(0x72756e);
  std::uniform_real_distribution<double> position(0.0, 100.0);
  std::uniform_real_distribution<double> velocity(-10.0, 10.0);
  std::uniform_real_distribution<double> log_pressure(-3.0, -2.0);
  std::uniform_real_distribution<double> log_other(-9.0, 12.0);
  ReferenceComparison compare;
  for (int i = 0; i < 200'000; ++i) {
    const double p = position(rng);
    compare.Check(p);
    compare.Check(std::round(p * 1e4) / 1e4);  // positions kept to six significant digits
    compare.Check(velocity(rng));
    compare.Check(std::pow(10.0, log_pressure(rng)));
    compare.Check(std::pow(10.0, log_other(rng)));
  }
}

// Every six-digit significand, with every pattern of trailing zeros, in the fixed-point layout of
// every decade from 10^-4 to 10^5 and in the exponent layout.
TEST(NumberText, MatchesReferenceOnEverySixDigitSignificand) {
  ReferenceComparison compare;
  for (int r = 100000; r <= 999999; ++r) {
    compare.Check(r);
    compare.Check(r * 1e3);
    compare.Check(-r / 1e9);
    for (const double scale : {1e1, 1e2, 1e3, 1e4, 1e5, 1e6}) compare.Check(r / scale);
  }
}

// The double nearest to each power of ten, to each 9.999995 * 10^e that carries into the
// next decade, and to random midpoints d.ddddd5 * 10^e between two six-digit results, for
// every decimal exponent a double reaches; each with its neighbours, which straddle the
// rounding edge.
TEST(NumberText, MatchesReferenceAroundTheEdgesOfEveryDecade) {
  std::mt19937_64 rng(0x6d6964);
  ReferenceComparison compare;
  testing::ForEachDecadeEdge(rng, 150, [&](DecadeEdge edge, double v) {
    compare.CheckNeighbourhood(v, edge == DecadeEdge::kPowerOfTen ? 8
                                  : edge == DecadeEdge::kCarry    ? 4
                                                                  : 3);
  });
}

// Doubles that are exactly a midpoint at the sixth digit, for random six-digit significands.
TEST(NumberText, MatchesReferenceOnExactTies) {
  std::mt19937_64 rng(0x746965);
  std::uniform_int_distribution<std::uint64_t> r_dist(100000, 999999);
  ReferenceComparison compare;
  testing::ForEachExactTie(
      [&](int, auto use) {
        for (int i = 0; i < 20'000; ++i) use(r_dist(rng));
      },
      [&](double v) { compare.CheckNeighbourhood(v, 1); });
}

TEST(NumberText, MatchesReferenceAtFixedExponentSwitches) {
  ReferenceComparison compare;
  for (const char* edge : {"1e-4", "9.999995e-5", "999999.5", "1e6"}) {
    compare.CheckNeighbourhood(Parse(edge), 2000);
  }
}

}  // namespace
}  // namespace gas::format
