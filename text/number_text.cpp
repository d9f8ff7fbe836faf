#include "text/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace gas::text {
namespace {

// Every 10^k with 0 <= k <= 22 is a double exactly (5^22 < 2^53), so scaling by one of them, or
// dividing by one, rounds only once.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Decade thresholds 10^j for j = kMinDecade..kMaxDecade, each the double nearest to it.
constexpr int kMinDecade = -16;
constexpr int kMaxDecade = 27;
constexpr double kDecade[] = {
    1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2,
    1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27};
static_assert(std::size(kDecade) == kMaxDecade - kMinDecade + 1);

// Binary exponents whose decimal exponent keeps the scale factor 10^(5 - x) within kExactPow10:
// floor(e2 * log10(2)) is then in [-17, 26] and x, one more at most, in [-17, 27].
constexpr int kMinFastBinaryExponent = -56;
constexpr int kMaxFastBinaryExponent = 89;

// The computed scaled value is within 2^-34 of the exact one; a fraction this close to one half
// may belong to a value on the other side of the midpoint, or to an exact tie.
constexpr double kMidpointMargin = 0x1p-32;

// Writes v through std::to_chars, which is correctly rounded, widening its exponent to three
// digits.
char* WriteExact(char* out, double v) noexcept {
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

// Writes the values the fast path does not take: zeros, NaN, infinities, and magnitudes outside
// about 1e-17..1e27.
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

// Returns a * 10^k rounded once, for -22 <= k <= 22.
double ScaleByPow10(double a, int k) noexcept {
  return k >= 0 ? a * kExactPow10[k] : a / kExactPow10[-k];
}

// Writes the six digits of r (100000 <= r <= 999999) to d.
void SixDigits(std::uint32_t r, char* d) noexcept {
  for (int i = 5; i >= 0; --i) {
    d[i] = static_cast<char>('0' + r % 10);
    r /= 10;
  }
}

// Writes the significand digits r with decimal exponent x in the %g layout.
char* Layout(char* out, std::uint32_t r, int x) noexcept {
  char d[6];
  SixDigits(r, d);
  int nd = 6;  // digits kept once trailing zeros are dropped; d[0] is never zero
  while (d[nd - 1] == '0') --nd;
  char* o = out;
  if (x >= 0 && x < 6) {
    for (int i = 0; i <= x; ++i) *o++ = d[i];
    if (nd > x + 1) {
      *o++ = '.';
      for (int i = x + 1; i < nd; ++i) *o++ = d[i];
    }
    return o;
  }
  if (x < 0 && x >= -4) {
    *o++ = '0';
    *o++ = '.';
    for (int i = x + 1; i < 0; ++i) *o++ = '0';
    for (int i = 0; i < nd; ++i) *o++ = d[i];
    return o;
  }
  *o++ = d[0];
  if (nd > 1) {
    *o++ = '.';
    for (int i = 1; i < nd; ++i) *o++ = d[i];
  }
  *o++ = 'e';
  *o++ = x < 0 ? '-' : '+';
  const int ax = x < 0 ? -x : x;  // below 1000 for every double
  *o++ = static_cast<char>('0' + ax / 100);
  *o++ = static_cast<char>('0' + ax / 10 % 10);
  *o++ = static_cast<char>('0' + ax % 10);
  return o;
}

}  // namespace

// The fast path is exact because of this bound. Let x be the decimal exponent picked below and
// s = |v| * 10^(5 - x) the exact scaled value; the computed sc = fl(s) is rounded once (the power
// of ten is exact), so |sc - s| <= ulp/2 <= 2^-34 as long as s < 2^20. The six-digit result is
// the integer nearest to s, ties to even. Rounding sc to an integer gives the same integer unless
// s and sc lie on opposite sides of a midpoint n + 1/2 (or s is one), and then the fraction of sc
// is within 2^-34 of one half. Such fractions, within kMidpointMargin = 2^-32 of one half, go to
// the exact fallback; all others round to nearest the same way s does.
// The decade x: x = floor(log10 |v|) when |v| compares against the double nearest to 10^(x+1)
// as against 10^(x+1) itself. When the two differ, |v| is within a relative 2^-53 of 10^(x+1), so
// s is within that of 10^5 (from below) or 10^6 (from above); both round to 10^5 at x + 1, and
// sc rounds to 10^5 at x or to 10^6 at x, which carries to 10^5 at x + 1: the same text.
char* WriteNumber(char* out, double v) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const int e2 = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  if (e2 < kMinFastBinaryExponent || e2 > kMaxFastBinaryExponent) {
    return WriteOutsideFastRange(out, v);
  }
  const double a = std::fabs(v);
  // floor(e2 * log10(2)) (exact for |e2| <= 1100, checked once with rational arithmetic); the
  // decade of |v| is this or one more.
  int x = (e2 * 78913) >> 18;
  x += a >= kDecade[x + 1 - kMinDecade] ? 1 : 0;
  const double sc = ScaleByPow10(a, 5 - x);
  // sc is within (99999, 1000001), so the conversion is in range.
  const auto n = static_cast<std::uint32_t>(sc);
  const double fraction = sc - static_cast<double>(n);  // exact: the fraction bits of sc
  if (fraction > 0.5 - kMidpointMargin && fraction < 0.5 + kMidpointMargin) {
    return WriteExact(out, v);
  }
  std::uint32_t r = n + (fraction > 0.5 ? 1u : 0u);
  if (r >= 1000000) {
    r = 100000;
    ++x;
  } else if (r < 100000) {
    // sc is at least 10^5 less a relative 2^-52, so this cannot happen by the bound above; the
    // check keeps Layout from ever seeing fewer than six digits.
    return WriteExact(out, v);
  }
  if (bits >> 63) *out++ = '-';
  return Layout(out, r, x);
}

}  // namespace gas::text
