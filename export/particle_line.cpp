#include "export/particle_line.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gas::exporter {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the number text that starts at p (see CheckParticleLine); 0 when none
// starts there.
std::size_t NumberLength(const char* p, const char* end) {
  const char* q = p;
  if (q < end && *q == '-') ++q;
  if (end - q >= 3 && std::memcmp(q, "inf", 3) == 0) return static_cast<std::size_t>(q + 3 - p);
  if (q == p && end - q >= 3 && std::memcmp(q, "nan", 3) == 0) return 3;
  const char* digits = q;
  while (q < end && IsDigit(*q)) ++q;
  if (q == digits) return 0;
  if (q < end && *q == '.') {
    const char* fraction = ++q;
    while (q < end && IsDigit(*q)) ++q;
    if (q == fraction) return 0;
  }
  if (q < end && *q == 'e') {
    ++q;
    if (q == end || (*q != '+' && *q != '-')) return 0;
    const char* exponent = ++q;
    while (q < end && IsDigit(*q)) ++q;
    if (q - exponent < 3) return 0;
  }
  return static_cast<std::size_t>(q - p);
}

// Bit i of each mask tells whether byte i of the kQuickSpan bytes is of the class.
struct ByteClasses {
  std::uint64_t digit = 0;
  std::uint64_t space = 0;
  std::uint64_t point = 0;
  std::uint64_t e = 0;
  std::uint64_t minus = 0;
  std::uint64_t plus = 0;
  std::uint64_t line_end = 0;
};

ByteClasses Classify(const char* p) {
  ByteClasses c;
#if defined(__SSE2__)
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto bits = [k](__m128i equal) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(equal))} << (16 * k);
    };
    const auto is = [&](char byte) { return bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(byte))); };
    // A digit is a byte whose distance above '0' is at most 9, unsigned.
    const __m128i above = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    c.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(9)), above));
    c.space |= is(' ');
    c.point |= is('.');
    c.e |= is('e');
    c.minus |= is('-');
    c.plus |= is('+');
    c.line_end |= is('\n');
  }
#else
  for (std::size_t i = 0; i < kQuickSpan; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char byte = p[i];
    if (IsDigit(byte)) c.digit |= bit;
    if (byte == ' ') c.space |= bit;
    if (byte == '.') c.point |= bit;
    if (byte == 'e') c.e |= bit;
    if (byte == '-') c.minus |= bit;
    if (byte == '+') c.plus |= bit;
    if (byte == '\n') c.line_end |= bit;
  }
#endif
  return c;
}

// The set bits of x, in a few operations whether or not the processor has an instruction
// for it: the sums of bit pairs, then of nibbles, then of bytes by the multiplication.
int Count(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

}  // namespace

LineFault CheckParticleLine(const LineView& line, const char** velocities) {
  const char* p = line.begin;
  const char* end = line.end;
  const auto at = [](int field, std::string what) { return LineFault{field, std::move(what)}; };
  const auto ends_here = [&](int field) {
    if (line.cut) return at(field, "the file ends inside the line");
    if (!line.ended) return at(field, "a line longer than any particle line");
    if (field == 1) return at(0, "an empty line where a particle line should be");
    return at(field, "the line ends after " + std::to_string(field - 1) +
                         " numbers, where a particle line holds 6");
  };
  for (int field = 1; field <= kFields; ++field) {
    if (p == end) return ends_here(field);
    if (field == 4) *velocities = p;
    const std::size_t n = NumberLength(p, end);
    const char* after = p + n;
    if (n == 0 || (after < end && *after != ' ')) {
      if (*p == ' ') return at(field, "a second space before the number");
      // A file cut inside a number ("-3.") shows as the cut, not as a number gone wrong.
      if (line.cut && std::memchr(p, ' ', static_cast<std::size_t>(end - p)) == nullptr) {
        return at(field, "the file ends inside the line");
      }
      return at(field, Shown(p, end) + " is not a number");
    }
    if (n > kLongestNumber) return at(field, "a number of more than 32 characters");
    if (after == end && !line.ended) return ends_here(field);
    if (after == end) {
      return at(field, "no space after the number (every number is followed by one)");
    }
    p = after + 1;
  }
  if (p != end) {
    if (*p == '\r' && p + 1 == end && line.ended) {
      return at(kFields + 1, "a carriage return before the line end");
    }
    return at(kFields + 1, "the line goes on after its six numbers");
  }
  if (!line.ended) return ends_here(kFields + 1);
  return LineFault{};
}

// The line's grammar checked on bit masks of its bytes' classes, a few operations for the
// whole line in place of a branch per byte: shifting a mask by one moves each mark onto
// its neighbour, so "every point has a digit on both sides" is (point << 1 | point >> 1)
// & ~digit == 0.
bool QuickParticleLine(const char* p, std::size_t* length, std::size_t* velocities) {
  const ByteClasses c = Classify(p);
  if (c.line_end == 0) return false;
  const int n = std::countr_zero(c.line_end);  // the line end's place, at most 63
  const std::uint64_t line = (std::uint64_t{1} << n) - 1;
  const std::uint64_t space = c.space & line;
  const std::uint64_t digit = c.digit & line;
  const std::uint64_t point = c.point & line;
  const std::uint64_t e = c.e & line;
  const std::uint64_t minus = c.minus & line;
  const std::uint64_t plus = c.plus & line;
  // Any other byte (inf, nan, damage) is left to the careful check.
  if ((space | digit | point | e | minus | plus) != line) return false;
  // Six spaces, the last one just before the line end (so n >= 6 below).
  if (Count(space) != kFields || ((space >> (n - 1)) & 1) == 0) return false;
  const std::uint64_t starts = ((space << 1) | 1) & line;  // each number's first byte
  const std::uint64_t exponent_sign = e << 1;
  if ((starts & space) != 0) return false;  // an empty number
  if ((minus & ~(starts | exponent_sign)) != 0) return false;
  if ((plus & ~exponent_sign) != 0) return false;
  if ((exponent_sign & ~(minus | plus)) != 0) return false;
  if ((((exponent_sign << 1) | (exponent_sign << 2) | (exponent_sign << 3)) & ~digit) != 0) {
    return false;  // fewer than three exponent digits
  }
  const std::uint64_t first_digit = (starts & ~minus) | ((starts & minus) << 1);
  if ((first_digit & ~digit) != 0) return false;
  if ((((point << 1) | (point >> 1) | (e >> 1)) & ~digit) != 0) return false;
  // No number of more than kLongestNumber bytes: no run of 33 bytes without a space.
  std::uint64_t run = line & ~space;
  run &= run >> 1;
  run &= run >> 2;
  run &= run >> 4;
  run &= run >> 8;
  run &= run >> 16;
  run &= run >> 1;
  if (run != 0) return false;
  // Within a number at most one point and then at most one e. Adding a mark to the mask
  // of the numbers' bytes carries it up to the space that ends its number, so
  // (body + marks) ^ body holds every byte from each mark to that space, and misses the
  // second of two marks in one number.
  const std::uint64_t body = line & ~space;
  const std::uint64_t from_point = (body + point) ^ body;
  const std::uint64_t from_e = (body + e) ^ body;
  if (((point & ~from_point) | (e & ~from_e) | (point & from_e)) != 0) return false;
  std::uint64_t after_third = space;
  after_third &= after_third - 1;
  after_third &= after_third - 1;
  *velocities = static_cast<std::size_t>(std::countr_zero(after_third)) + 1;
  *length = static_cast<std::size_t>(n) + 1;
  return true;
}

std::string Shown(const char* p, const char* end) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown = "\"";
  int n = 0;
  for (; p < end && *p != ' ' && *p != '\n' && n < 24; ++p, ++n) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
      shown += static_cast<char>(byte);
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    }
  }
  if (p < end && *p != ' ' && *p != '\n') shown += "...";
  return shown + "\"";
}

}  // namespace gas::exporter
