// The number text. WriteNumber(out, v) writes the same characters as
//
//     char buf[32];
//     const int n = std::snprintf(buf, sizeof buf, "%.6g", v);
//
// followed by two changes: an exponent of two digits is widened to three ("1e+06" becomes
// "1e+006", "5e-05" "5e-005"), and every NaN is "nan", also one whose sign bit is set (the
// C library writes "-nan"). tests/number_text_reference.h holds exactly this as the
// reference the tests, the exhaustive check and the fuzz target compare with.
//
// It gets there without printf, in these steps:
//
//   1. Range. The biased exponent and the top four significand bits of v name
//      its slice, a sixteenth of a binade. Zeros, NaN, infinities and magnitudes outside
//      about 1e-20..1e29 have no slice and go to WriteOutsideFastRange, which writes
//      "nan", "0", "-0" or the text of std::to_chars (WriteExact).       [WriteNumber]
//   2. Scale. The slice's factor (number_text_tables.h: SliceTables::scale) brings |v| to
//      six integer digits; the sum with 1.5 * 2^52 rounds it to the integer r, ties to
//      even. A scaled value within 2^-30 of a midpoint might round either way by the
//      error of the factor and goes to WriteExact.                        [WriteNumber]
//   3. Sign. '-' is written and stepped over only for a negative v.       [WriteNumber]
//   4. Layout. The slice's layout byte (SliceTables::layout) says where the point goes:
//
//        byte        slice                              written by
//        1 to 6      wholly in decade 10^(byte - 1):     WriteNumber, the digits with the
//                    byte digits before the point        point after the first `byte`
//        8 to 57     wholly in decade x = byte - 28,     WriteOtherLayout, then Layout:
//                    outside 10^0..10^5                  "0.000ddd" or "d.ddddde+xxx"
//        72 to 121   holding the double nearest to       WriteOtherLayout, then Layout;
//                    10^(x + 1), x = byte - 92, or the   an r of 10^6 or more goes to
//                    slice just below 10^0               WriteAboveDecade, for x + 1
//
//   5. Digits. SixDigits reads the six digits of r (10^5 <= r < 10^6) from two tables of
//      digit triples (TripleTables::high and ::low), both indexed from one product of r,
//      and the count of digits left once trailing zeros are dropped; PointedLength turns
//      that and the point's place into the text's length (TripleTables::lengths). The
//      text is stored eight bytes at a time, past its end.
//
// Why step 2 is exact, and why a slice tells the decade, is set out above WriteNumber;
// the tables and the compile-time checks that every slice keeps six digits are in
// number_text_tables.h. The caller gives room for kMaxNumberText bytes at out.

#include "format/number_text.h"

#include <bit>
#include <cassert>
#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "format/number_text_tables.h"

namespace gas::format {
namespace {

using namespace number_tables;

// The bound and the rounding bias need every operation rounded to double, not to a wider format.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double");

// The scaled value is within 2^-31 of the exact one (see WriteNumber); a distance to the nearest
// integer this close to one half may belong to a value on the other side of the midpoint, or to
// an exact tie.
constexpr double kMidpointMargin = 0x1p-30;

// Writes v through std::to_chars, which is correctly rounded, widening its exponent to three
// digits. Kept out of line: inlined, its stack frame would be set up on the fast path too.
[[gnu::noinline]] char* WriteExact(char* out, double v) noexcept {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  const char* end = result.ptr;
  const auto length = static_cast<std::size_t>(end - buf);
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', length));
  if (e == nullptr) {
    std::memcpy(out, buf, length);
    return out + length;
  }
  // to_chars writes at least two exponent digits; the program's text has three.
  const auto mantissa = static_cast<std::size_t>(e - buf) + 2;  // through "e+" or "e-"
  std::memcpy(out, buf, mantissa);
  char* o = out + mantissa;
  const auto digits = static_cast<std::size_t>(end - (buf + mantissa));
  for (std::size_t i = digits; i < 3; ++i) *o++ = '0';
  std::memcpy(o, buf + mantissa, digits);
  return o + digits;
}

static_assert(kMaxNumberText >= 15, "WriteNumber stores up to 15 bytes");

// Writes the values the fast path does not take: zeros, NaN, infinities, and magnitudes outside
// about 1e-20..1e29.
char* WriteOutsideFastRange(char* out, double v) noexcept {
  if (std::isnan(v)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  if (v == 0.0) {
    if (std::signbit(v)) {
      std::memcpy(out, "-0", 2);
      return out + 2;
    }
    *out = '0';
    return out + 1;
  }
  return WriteExact(out, v);
}

// Six significant digits as characters, the leading digit in the low byte; the two bytes after
// them are not part of the text. `code8` is eight times the code of the counts of both triples
// (see TripleTables), which tells how many of the digits remain once trailing zeros are dropped.
struct Digits {
  std::uint64_t text;
  std::size_t code8;
};

// The digits of r (100000 <= r <= 999999), three from each of r / 1000 and r % 1000, both read
// from one product (see TripleTables).
Digits SixDigits(std::uint32_t r) noexcept {
  assert(r >= 100000 && r <= 999999);
  const std::uint64_t product = std::uint64_t{r} * kThousandth;
  const std::uint64_t text =
      kTables.triples.high[product >> 32] |
      kTables.triples.low[static_cast<std::uint32_t>(product) >> (32 - kLowSlotBits)];
  // Byte 6 is zero, so bits 53 to 55 are too.
  return {text, static_cast<std::size_t>(text >> 53)};
}

// Stores the eight bytes of w at o, the low byte first.
void Store8(char* o, std::uint64_t w) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(o, &w, 8);
  } else {
    for (int i = 0; i < 8; ++i) o[i] = static_cast<char>(w >> (8 * i) & 0xff);
  }
}

std::size_t PointedLength(std::size_t code8, std::size_t whole) noexcept {
  return kTables.triples.lengths[code8 + whole];
}

// Writes the significand digits r with decimal exponent x in the %g layout, storing up to 14 bytes
// from out.
char* Layout(char* out, std::uint32_t r, int x) noexcept {
  assert(x >= -324 && x <= 308);  // the decades of the finite doubles
  const auto [text, code8] = SixDigits(r);
  // The decades of nearly all of a run's numbers, so laid out first.
  if (x >= 0 && x < 6) [[likely]] {
    // The digits, then over those from x + 1 on the point and the digits after it.
    const auto whole = static_cast<std::size_t>(x) + 1;
    Store8(out, text);
    Store8(out + whole, std::uint64_t{'.'} | (text >> (8 * whole)) << 8);
    return out + PointedLength(code8, whole);
  }
  if (x < 0 && x >= -4) {
    Store8(out, 0x3030303030302e30);  // "0.000000", then the digits over the zeros from 1 - x on
    Store8(out + 1 - x, text);
    // With no digit before the point the length is one more than the digits kept.
    return out - x + static_cast<int>(PointedLength(code8, 0));
  }
  Store8(out, text);
  Store8(out + 1, std::uint64_t{'.'} | (text >> 8) << 8);
  char* o = out + PointedLength(code8, 1);
  o[0] = 'e';
  o[1] = x < 0 ? '-' : '+';
  const int ax = x < 0 ? -x : x;  // below 1000 for every double
  o[2] = static_cast<char>('0' + ax / 100);
  o[3] = static_cast<char>('0' + ax / 10 % 10);
  o[4] = static_cast<char>('0' + ax % 10);
  return o + 5;
}

// Writes v, whose value scaled by the factor of decade x rounded to r, outside [10^5, 10^6), after
// its sign: r is 10^6, the text 10^5 at x + 1, or more, and v of decade x + 1 (see WriteNumber).
char* WriteAboveDecade(char* out, double v, std::uint32_t r, int x) noexcept {
  if (r == 1000000) return Layout(out, 100000, x + 1);
  if (r < 1000000) {
    // s is at least 10^5 less a relative 2^-52, so this cannot happen by the bound; the check
    // keeps Layout from ever seeing anything but six digits.
    return WriteExact(out - std::signbit(v), v);
  }
  const double sc = std::fabs(v) * kScale[static_cast<std::size_t>(x + 1 - kMinFastDecade)];
  const double biased = sc + kRoundingBias;
  const double rounded = biased - kRoundingBias;
  const auto next_r = BiasedInteger(biased);
  if (std::fabs(sc - rounded) > 0.5 - kMidpointMargin || next_r - 100000 > 899999) {
    return WriteExact(out - std::signbit(v), v);
  }
  return Layout(out, next_r, x + 1);
}

// Writes v of a slice whose layout (see SliceTables) is not the fixed point of the decades 10^0 to
// 10^5, after its sign, r being its scaled value rounded.
[[gnu::noinline]] char* WriteOtherLayout(char* out, double v, std::uint32_t r,
                                         unsigned layout) noexcept {
  const int x = static_cast<int>(layout % kPowerSlice) - kOtherLayout + kMinFastDecade;
  // Only the slice of a power of ten has values whose r is outside [10^5, 10^6).
  if (layout >= kPowerSlice && r - 100000 > 899999) return WriteAboveDecade(out, v, r, x);
  return Layout(out, r, x);
}

}  // namespace

// The fast path is exact because of this bound. Let x be the decimal exponent picked below, c the
// table's double nearest to 10^(5 - x), s = |v| * 10^(5 - x) exact and sc = fl(|v| * c). c and the
// product are each rounded once, so |sc - s| <= s * (2^-52 + 2^-106) < 2^-31, as s is below 1.0625
// * 10^6 * (1 + 2^-52) < 0.51 * 2^21 (see the slices). The six-digit result is the integer nearest
// to s, ties to even. The fast path takes the integer r nearest to sc only if |sc - r| <= 1/2 -
// 2^-30: then |s - r| < 1/2, so r is the integer nearest to s and s is no tie. Every other sc lies
// near a midpoint and goes to the exact fallback.
// The decade: a slice wholly in one decade is scaled by that decade's factor. Its lowest values may
// lie below 10^x by less than a relative 2^-53, where the double nearest to 10^x does; their s is
// within that of 10^5 from below and rounds to 10^5, their text at x - 1 being the carry of 10^6
// there: the same text. The slice that holds the double nearest to 10^(x + 1) is scaled by the
// lower decade's factor, and r tells the decade of its values: r < 10^6 means s < 10^6 - 1/2, a
// value of decade x; r = 10^6 means 10^6 - 1/2 < s < 10^6 + 1/2, whose text is 10^5 at x + 1 on
// either side of 10^(x + 1) (below it by the carry, above it as s / 10 rounds to 10^5); and r >
// 10^6 means s > 10^6, a value of decade x + 1, which is scaled again by that decade's factor, the
// same bound holding there.
// The text is stored a word at a time: at most 15 bytes from out are written, some of them past the
// returned end.
char* WriteNumber(char* out, double v) noexcept {
  assert(out != nullptr);
  // Rounding by the sum with kRoundingBias needs the default rounding mode.
  assert(std::fegetround() == FE_TONEAREST);
  const auto bits = std::bit_cast<std::uint64_t>(v);
  // The biased exponent and the top significand bits: the slice, counted from the first fast one.
  const std::uint64_t slice =
      ((bits >> (52 - kSliceBits)) & 0x7fff) -
      (static_cast<std::uint64_t>(kMinFastBinaryExponent + 1023) << kSliceBits);
  if (slice >= kSliceCount) [[unlikely]]
    return WriteOutsideFastRange(out, v);
  const double a = std::fabs(v);
  const double sc = a * kTables.slices.scale[slice];
  // sc is below 2^21, far below 2^51, so in the default rounding mode `rounded` is the integer
  // nearest to sc; sc - rounded is exact, the two being within a factor of two of each other.
  const double biased = sc + kRoundingBias;
  const double rounded = biased - kRoundingBias;
  if (std::fabs(sc - rounded) > 0.5 - kMidpointMargin) [[unlikely]]
    return WriteExact(out, v);
  // biased is 1.5 * 2^52 + rounded, so its low mantissa bits are the integer.
  const auto r = BiasedInteger(biased);
  // A sign written and then stepped over only when negative: no branch on the sign.
  *out = '-';
  out += bits >> 63;
  const unsigned whole = kTables.slices.layout[slice];
  if (whole > 6) [[unlikely]]
    return WriteOtherLayout(out, v, r, whole);
  // The digits, then over those from the point's place on the point and the digits after it.
  const auto [text, code8] = SixDigits(r);
  Store8(out, text);
  Store8(out + whole, std::uint64_t{'.'} | (text >> (8 * whole)) << 8);
  return out + PointedLength(code8, whole);
}

}  // namespace gas::format
