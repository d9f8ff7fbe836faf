#include "text/number_text.h"

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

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

// What a binade [2^e2, 2^(e2 + 1)) needs: its values have decimal exponent `low` below
// `next_decade` and low + 1 from it on, and scale[i] is the scale factor for decade low + i.
struct Binade {
  double next_decade;
  double scale[2];
  int low;
};

// floor(e2 * log10(2)) by a fixed-point product, exact for |e2| <= 1100 (checked once with
// rational arithmetic).
constexpr int FloorLog10Pow2(int e2) { return (e2 * 78913) >> 18; }

// kBinades[e2 - kMinFastBinaryExponent] describes the binade of 2^e2.
constexpr auto kBinades = [] {
  std::array<Binade, kMaxFastBinaryExponent - kMinFastBinaryExponent + 1> binades{};
  for (int e2 = kMinFastBinaryExponent; e2 <= kMaxFastBinaryExponent; ++e2) {
    const int low = FloorLog10Pow2(e2);
    const auto i = static_cast<std::size_t>(low - kMinFastDecade);
    binades[static_cast<std::size_t>(e2 - kMinFastBinaryExponent)] = {
        kDecadeStart[i + 1], {kScale[i], kScale[i + 1]}, low};
  }
  return binades;
}();
static_assert(FloorLog10Pow2(kMinFastBinaryExponent) >= kMinFastDecade);
static_assert(FloorLog10Pow2(kMaxFastBinaryExponent) + 1 <= kMaxFastDecade);
// The binary range is the widest the decimal tables allow.
static_assert(FloorLog10Pow2(kMinFastBinaryExponent - 1) < kMinFastDecade);
static_assert(FloorLog10Pow2(kMaxFastBinaryExponent + 1) + 1 > kMaxFastDecade);

// The bound and the rounding bias need every operation rounded to double, not to a wider format.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double");

// Adding 1.5 * 2^52 to a value below 2^51 in magnitude leaves it rounded to an integer in the low
// mantissa bits.
constexpr double kRoundingBias = 0x1.8p52;

// The scaled value is within 2^-32 of the exact one (see WriteNumber); a distance to the nearest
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

static_assert(kMaxNumberText >= 14, "WriteNumber stores up to 14 bytes");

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

// kDigitPairs[p] holds the characters of p (p < 100) as two digits, the tens digit in the low
// byte, and above them how many of the two are trailing zeros.
constexpr auto kDigitPairs = [] {
  std::array<std::uint32_t, 100> pairs{};
  for (int p = 0; p < 100; ++p) {
    const int trailing_zeros = p == 0 ? 2 : p % 10 == 0 ? 1 : 0;
    pairs[static_cast<std::size_t>(p)] =
        static_cast<std::uint32_t>(('0' + p / 10) | ('0' + p % 10) << 8 | trailing_zeros << 16);
  }
  return pairs;
}();

// Six significant digits as characters, the leading digit in the low byte, the top two bytes
// zero; `kept` of them remain once trailing zeros are dropped.
struct Digits {
  std::uint64_t text;
  int kept;
};

// The digits of r (100000 <= r <= 999999). y holds r / 10^4 in its high half and the rest as a
// 32-bit binary fraction, whose next two digits each multiplication by 100 lifts out (checked for
// every r below 10^6).
Digits SixDigits(std::uint32_t r) noexcept {
  std::uint64_t y = std::uint64_t{r} * 429497;  // 2^32 / 10^4, rounded up
  const std::uint32_t high = kDigitPairs[y >> 32];
  y = (y & 0xffffffff) * 100;
  const std::uint32_t middle = kDigitPairs[y >> 32];
  y = (y & 0xffffffff) * 100;
  const std::uint32_t low = kDigitPairs[y >> 32];
  const std::uint64_t text =
      (high & 0xffff) | std::uint64_t{middle & 0xffff} << 16 | std::uint64_t{low & 0xffff} << 32;
  // A pair of zeros passes the count on to the pair before it; the leading digit is never zero.
  const std::uint32_t low_zeros = low >> 16;
  const std::uint32_t middle_zeros = middle >> 16;
  const std::uint32_t zeros =
      low_zeros == 2 ? 2 + (middle_zeros == 2 ? 2 + (high >> 16) : middle_zeros) : low_zeros;
  return {text, 6 - static_cast<int>(zeros)};
}

// Stores the eight bytes of w at o, the low byte first.
void Store8(char* o, std::uint64_t w) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(o, &w, 8);
  } else {
    for (int i = 0; i < 8; ++i) o[i] = static_cast<char>(w >> (8 * i) & 0xff);
  }
}

// Writes the significand digits r with decimal exponent x in the %g layout, storing up to 13 bytes
// from out.
char* Layout(char* out, std::uint32_t r, int x) noexcept {
  const auto [text, kept] = SixDigits(r);
  if (x >= 0 && x < 6) {
    // The point goes after the first x + 1 digits.
    const int split = 8 * (x + 1);
    const std::uint64_t low = text & ((std::uint64_t{1} << split) - 1);
    Store8(out, low | std::uint64_t{'.'} << split | (text - low) << 8);
    return out + (kept > x + 1 ? kept + 1 : x + 1);
  }
  if (x < 0 && x >= -4) {
    Store8(out, 0x3030303030302e30);  // "0.000000", then the digits over the zeros from 1 - x on
    Store8(out + 1 - x, text);
    return out + 1 - x + kept;
  }
  Store8(out, (text & 0xff) | std::uint64_t{'.'} << 8 | (text & ~std::uint64_t{0xff}) << 8);
  char* o = out + (kept > 1 ? kept + 1 : 1);
  o[0] = 'e';
  o[1] = x < 0 ? '-' : '+';
  const int ax = x < 0 ? -x : x;  // below 1000 for every double
  o[2] = static_cast<char>('0' + ax / 100);
  o[3] = static_cast<char>('0' + ax / 10 % 10);
  o[4] = static_cast<char>('0' + ax % 10);
  return o + 5;
}

}  // namespace

// The fast path is exact because of this bound. Let x be the decimal exponent picked below, c
// the table's double nearest to 10^(5 - x), s = |v| * 10^(5 - x) exact and sc = fl(|v| * c). c
// and the product are each rounded once, so |sc - s| <= s * (2^-52 + 2^-106) < 2^-32, as s is at
// most 10^6 * (1 + 2^-52) < 0.96 * 2^20. The six-digit result is the integer nearest to s, ties
// to even. The fast path takes the integer r nearest to sc only if |sc - r| <= 1/2 - 2^-30: then
// |s - r| < 1/2, so r is the integer nearest to s and s is no tie. Every other sc lies near a
// midpoint and goes to the exact fallback.
// The decade x: x = floor(log10 |v|) when |v| compares against the double nearest to 10^(x+1)
// as against 10^(x+1) itself. When the two differ, |v| is within a relative 2^-53 of 10^(x+1), so
// s is within that of 10^5 (from below) or 10^6 (from above); both round to 10^5 at x + 1, and
// sc rounds to 10^5 at x or to 10^6 at x, which carries to 10^5 at x + 1: the same text.
// The text is stored a word at a time: at most 14 bytes from out are written, some of them past
// the returned end.
char* WriteNumber(char* out, double v) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const int e2 = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  if (e2 < kMinFastBinaryExponent || e2 > kMaxFastBinaryExponent) {
    return WriteOutsideFastRange(out, v);
  }
  const Binade& binade = kBinades[static_cast<std::size_t>(e2 - kMinFastBinaryExponent)];
  const double a = std::fabs(v);
  // Both candidate products are formed while the comparison settles which one is wanted.
  const double below = a * binade.scale[0];
  const double above = a * binade.scale[1];
  const bool upper = a >= binade.next_decade;
  int x = binade.low + (upper ? 1 : 0);
  const double sc = upper ? above : below;
  // sc is below 1000001, far below 2^51, so in the default rounding mode `rounded` is the integer
  // nearest to sc; sc - rounded is exact, the two being within a factor of two of each other.
  const double biased = sc + kRoundingBias;
  const double rounded = biased - kRoundingBias;
  if (std::fabs(sc - rounded) > 0.5 - kMidpointMargin) return WriteExact(out, v);
  // biased is 1.5 * 2^52 + rounded, so its low mantissa bits are the integer.
  auto r = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(biased) & 0xffffffff);
  if (r >= 1000000) {
    r = 100000;
    ++x;
  } else if (r < 100000) {
    // sc is at least 10^5 less a relative 2^-51, so this cannot happen by the bound above; the
    // check keeps Layout from ever seeing fewer than six digits.
    return WriteExact(out, v);
  }
  // A sign written and then stepped over only when negative: no branch on the sign.
  *out = '-';
  return Layout(out + (bits >> 63), r, x);
}

}  // namespace gas::text
