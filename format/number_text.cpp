#include "format/number_text.h"

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace gas::text {
namespace {

// The decimal exponents the fast path handles; outside them std::to_chars writes the text.
constexpr int kMinFastDecade = -20;
constexpr int kMaxFastDecade = 29;

// kScale[x - kMinFastDecade] is the double nearest to 10^(5 - x): it brings a value of decade x
// to six integer digits.
constexpr double kScale[] = {1e25,  1e24,  1e23,  1e22,  1e21,  1e20,  1e19,  1e18,  1e17,  1e16,
                             1e15,  1e14,  1e13,  1e12,  1e11,  1e10,  1e9,   1e8,   1e7,   1e6,
                             1e5,   1e4,   1e3,   1e2,   1e1,   1e0,   1e-1,  1e-2,  1e-3,  1e-4,
                             1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14,
                             1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23, 1e-24};
static_assert(std::size(kScale) == kMaxFastDecade - kMinFastDecade + 1);

// kDecadeStart[x - kMinFastDecade] is the double nearest to 10^x.
constexpr double kDecadeStart[] = {
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
    1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,  1e5,
    1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17, 1e18,
    1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29};
static_assert(std::size(kDecadeStart) == std::size(kScale));

// Binary exponents e2 whose decimal exponents, floor(e2 * log10(2)) and one more, are both fast.
constexpr int kMinFastBinaryExponent = -66;
constexpr int kMaxFastBinaryExponent = 96;

// floor(e2 * log10(2)) by a fixed-point product, exact for |e2| <= 1100 (checked once with
// rational arithmetic).
constexpr int FloorLog10Pow2(int e2) { return (e2 * 78913) >> 18; }

// Each binade [2^e2, 2^(e2 + 1)) is cut into kSlices slices by the top kSliceBits bits of the
// significand. A binade holds values of two decades at most, low = floor(e2 * log10(2)) and
// low + 1, and all but the one slice that holds the double nearest to 10^(low + 1) lie wholly in
// one of them, so that the slice alone tells the decade of nearly every value, whereas one
// comparison per binade would go either way at random on a run's values. The slice is at most
// 1/16 of its binade wide, so a value of that one slice scaled by its lower decade's factor is
// below 1.0625 * 10^6.
constexpr int kSliceBits = 4;
constexpr int kSlices = 1 << kSliceBits;
constexpr std::size_t kSliceCount =
    static_cast<std::size_t>(kMaxFastBinaryExponent - kMinFastBinaryExponent + 1) * kSlices;

// Adding 1.5 * 2^52 to a value below 2^51 in magnitude leaves it rounded to an integer in the low
// mantissa bits.
constexpr double kRoundingBias = 0x1.8p52;

// The integer that adding kRoundingBias left in the low mantissa bits of `biased`; the fast path,
// the rare paths and the checks of the slice tables all read it here.
constexpr std::uint32_t BiasedInteger(double biased) {
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(biased) & 0xffffffff);
}

// scale[i] and layout[i] describe slice i % kSlices of the binade of
// 2^(i / kSlices + kMinFastBinaryExponent). scale[i] is the scale factor of the slice's decade, or
// of its lower one where it holds the double nearest to a power of ten. layout[i] is what the fast
// path needs of that decade: for a slice wholly in one of the decades 10^0 to 10^5, the number of
// digits before the point (1 to 6), and for every other slice kOtherLayout plus its decade counted
// from kMinFastDecade, with kPowerSlice added for the slice of a power of ten (and for the slice
// just below 10^0, which ends at it). The values of such a slice that belong to the next decade
// scale to 10^6 or more; as only such a slice can scale outside [10^5, 10^6) (checked below for
// every slice), the usual path makes no check of its own that the scaled value has six digits.
constexpr int kOtherLayout = 8;
constexpr int kPowerSlice = 64;
static_assert(kOtherLayout > 6 && kOtherLayout + kMaxFastDecade - kMinFastDecade < kPowerSlice);
static_assert(kPowerSlice * 2 <= 256, "a layout fits in a byte");

struct SliceTables {
  std::array<double, kSliceCount> scale{};
  std::array<std::uint8_t, kSliceCount> layout{};
};

constexpr SliceTables MakeSliceTables() {
  SliceTables tables{};
  for (int e2 = kMinFastBinaryExponent; e2 <= kMaxFastBinaryExponent; ++e2) {
    const int low = FloorLog10Pow2(e2);
    const auto d = static_cast<std::size_t>(low - kMinFastDecade);
    const double next = kDecadeStart[d + 1];
    for (int k = 0; k < kSlices; ++k) {
      const std::uint64_t first_bits = static_cast<std::uint64_t>(e2 + 1023) << 52 |
                                       static_cast<std::uint64_t>(k) << (52 - kSliceBits);
      const double first = std::bit_cast<double>(first_bits);
      const double last =
          std::bit_cast<double>(first_bits + (std::uint64_t{1} << (52 - kSliceBits)) - 1);
      const auto i = static_cast<std::size_t>(e2 - kMinFastBinaryExponent) * kSlices +
                     static_cast<std::size_t>(k);
      const bool upper = first >= next;
      // The slice [1 - 2^-5, 1) ends at the power of ten 10^0, and its highest values round up
      // to it: it is taken as the power's slice too.
      const auto last_r = BiasedInteger(last * kScale[d] + kRoundingBias);
      const bool power = !upper && (last >= next || last_r >= 1000000);
      const int x = upper ? low + 1 : low;
      tables.scale[i] = kScale[upper ? d + 1 : d];
      tables.layout[i] = static_cast<std::uint8_t>(x >= 0 && x < 6 && !power
                                                       ? x + 1
                                                       : kOtherLayout + (x - kMinFastDecade) +
                                                             (power ? kPowerSlice : 0));
    }
  }
  return tables;
}
static_assert(FloorLog10Pow2(kMinFastBinaryExponent) >= kMinFastDecade);
static_assert(FloorLog10Pow2(kMaxFastBinaryExponent) + 1 <= kMaxFastDecade);
// The binary range is the widest the decimal tables allow.
static_assert(FloorLog10Pow2(kMinFastBinaryExponent - 1) < kMinFastDecade);
static_assert(FloorLog10Pow2(kMaxFastBinaryExponent + 1) + 1 > kMaxFastDecade);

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

// How many of a triple's digits are left once trailing zeros are dropped (0 for 0).
constexpr int KeptOfTriple(int t) { return t == 0 ? 0 : t % 100 == 0 ? 1 : t % 10 == 0 ? 2 : 3; }

// The characters of a digit triple t (t < 1000), the hundreds digit first, with the count of its
// digits left once trailing zeros are dropped, in the two places the six digits need them:
// high[t] holds the digits in bytes 0 to 2 and the count in bits 56 and 57, low[LowSlot(t, h)] the
// digits in bytes 3 to 5 and the count in bits 58 and 59. The digits of r = 1000 h + t are then
// high[h] | low[LowSlot(t, h)] with no masking, and its top byte a code of both counts from which
// `lengths` reads the length (24 KB in all).
//
// The product r * kThousandth, kThousandth being 2^32 / 1000 rounded up, is h * 2^32 + t *
// kThousandth + h * 704 (as 1000 * kThousandth = 2^32 + 704), and its low 32 bits, the sum of the
// last two terms, stay below 999 * kThousandth + 999 * 704 < 2^32: its high half is h and its low
// half the fraction of r / 1000 a little above t / 1000, by h * 704 / 2^32 at most. The top 11 bits
// of that fraction, LowSlot(t, h), lie between t * 2.048 and that plus 0.34, so slots of
// different t never meet (checked below), and the last three digits come from
// the same product as the first three with no multiplication by 1000 and subtraction.
constexpr std::uint64_t kThousandth = 4294968;
constexpr int kLowSlotBits = 11;
constexpr std::size_t LowSlot(std::uint64_t t, std::uint64_t h) {
  return static_cast<std::size_t>((t * kThousandth + h * 704) >> (32 - kLowSlotBits));
}

// The slots of each t end below those of t + 1, so that no slot is given two triples.
constexpr bool LowSlotsNeverMeet() {
  for (std::uint64_t t = 1; t < 1000; ++t) {
    if (LowSlot(t - 1, 999) >= LowSlot(t, 0)) return false;
  }
  return true;
}
static_assert(LowSlotsNeverMeet());

struct TripleTables {
  std::array<std::uint64_t, 1000> high{};
  std::array<std::uint64_t, std::size_t{1} << kLowSlotBits> low{};
  // lengths[code8 + whole], code8 from SixDigits, is the length of the six digits' `kept`
  // digits left once trailing zeros are dropped with the point after the first `whole` (0 to 6) of
  // them, the point and what follows it counting only when a digit is left after it: kept + 1 when
  // kept > whole, else whole. A table rather than a branch, as which of the two it is follows no
  // pattern in a run's numbers. Three zeros at the end of the six digits leave the count to the
  // first three, whose leading one is never zero.
  std::array<std::uint8_t, 128> lengths{};
};

constexpr TripleTables MakeTripleTables() {
  TripleTables tables{};
  for (int t = 0; t < 1000; ++t) {
    const auto kept = static_cast<std::uint64_t>(KeptOfTriple(t));
    const auto digits = static_cast<std::uint64_t>(('0' + t / 100) | ('0' + t / 10 % 10) << 8 |
                                                   ('0' + t % 10) << 16);
    const auto i = static_cast<std::size_t>(t);
    tables.high[i] = digits | kept << 56;
    // The slots of t run from that of h = 0 to that of h = 999 (see LowSlotsNeverMeet).
    const auto last = LowSlot(static_cast<std::uint64_t>(t), 999);
    for (auto slot = LowSlot(static_cast<std::uint64_t>(t), 0); slot <= last; ++slot)
      tables.low[slot] = digits << 24 | kept << 58;
  }
  for (int code = 0; code < 16; ++code) {
    const int high_kept = code & 3;
    const int low_kept = code >> 2;
    const int kept = low_kept != 0 ? 3 + low_kept : high_kept;
    for (int whole = 0; whole < 8; ++whole) {
      tables.lengths[static_cast<std::size_t>(8 * code + whole)] =
          static_cast<std::uint8_t>(kept > whole ? kept + 1 : whole);
    }
  }
  return tables;
}

// All the tables in one object, which the fast path reaches from one address.
struct Tables {
  SliceTables slices;
  TripleTables triples;
};
constexpr Tables kTables{MakeSliceTables(), MakeTripleTables()};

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

// For every slice but that of a power of ten, the first and the last double of the slice scale
// to [10^5, 10^6) as the fast path rounds them, and so, the rounding being monotone, does every
// value between.
constexpr bool OnlyPowerSlicesLeaveSixDigits() {
  for (std::size_t i = 0; i < kSliceCount; ++i) {
    if (kTables.slices.layout[i] >= kPowerSlice) continue;
    const std::uint64_t first_bits =
        (static_cast<std::uint64_t>(kMinFastBinaryExponent + 1023) << 52) +
        (static_cast<std::uint64_t>(i) << (52 - kSliceBits));
    const std::uint64_t ends[] = {first_bits,
                                  first_bits + (std::uint64_t{1} << (52 - kSliceBits)) - 1};
    for (const std::uint64_t end : ends) {
      const double sc = std::bit_cast<double>(end) * kTables.slices.scale[i];
      const auto r = BiasedInteger(sc + kRoundingBias);
      if (r < 100000 || r > 999999) return false;
    }
  }
  return true;
}
static_assert(OnlyPowerSlicesLeaveSixDigits());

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

}  // namespace gas::text
