#pragma once

// The tables of WriteNumber's fast path (format/number_text.cpp), made and checked at
// compile time: the scale factor and the layout byte of each slice of a binade, and the
// characters of every digit triple. Only number_text.cpp includes this header.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace gas::format::number_tables {

// The decimal exponents the fast path handles; outside them std::to_chars writes the text.
inline constexpr int kMinFastDecade = -20;
inline constexpr int kMaxFastDecade = 29;

// kScale[x - kMinFastDecade] is the double nearest to 10^(5 - x): it brings a value of decade x
// to six integer digits.
inline constexpr double kScale[] = {
    1e25,  1e24,  1e23,  1e22,  1e21,  1e20,  1e19,  1e18,  1e17,  1e16,  1e15,  1e14,  1e13,
    1e12,  1e11,  1e10,  1e9,   1e8,   1e7,   1e6,   1e5,   1e4,   1e3,   1e2,   1e1,   1e0,
    1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13,
    1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23, 1e-24};
static_assert(std::size(kScale) == kMaxFastDecade - kMinFastDecade + 1);

// kDecadeStart[x - kMinFastDecade] is the double nearest to 10^x.
inline constexpr double kDecadeStart[] = {
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
    1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,  1e5,
    1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17, 1e18,
    1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29};
static_assert(std::size(kDecadeStart) == std::size(kScale));

// Binary exponents e2 whose decimal exponents, floor(e2 * log10(2)) and one more, are both fast.
inline constexpr int kMinFastBinaryExponent = -66;
inline constexpr int kMaxFastBinaryExponent = 96;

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
inline constexpr int kSliceBits = 4;
inline constexpr int kSlices = 1 << kSliceBits;
inline constexpr std::size_t kSliceCount =
    static_cast<std::size_t>(kMaxFastBinaryExponent - kMinFastBinaryExponent + 1) * kSlices;

// Adding 1.5 * 2^52 to a value below 2^51 in magnitude leaves it rounded to an integer in the low
// mantissa bits.
inline constexpr double kRoundingBias = 0x1.8p52;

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
inline constexpr int kOtherLayout = 8;
inline constexpr int kPowerSlice = 64;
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
inline constexpr std::uint64_t kThousandth = 4294968;
inline constexpr int kLowSlotBits = 11;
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
inline constexpr Tables kTables{MakeSliceTables(), MakeTripleTables()};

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

}  // namespace gas::format::number_tables
