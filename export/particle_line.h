#pragma once

#include <cstddef>
#include <string>

namespace gas::exporter {

inline constexpr int kFields = 6;
// The longest number text that gas writes is 13 characters (-1.79769e+308); a longer one
// is damage, and the bound keeps a damaged line from growing without end.
inline constexpr std::size_t kLongestNumber = 32;
// Six numbers, each with its space, and the line end: a span this long without a line end
// is damaged somewhere inside it, so no line is ever looked for further.
inline constexpr std::size_t kLongestLine = kFields * (kLongestNumber + 1) + 1;
// The bytes that QuickParticleLine reads, whatever the length of the line.
inline constexpr std::size_t kQuickSpan = 64;

struct LineView {
  const char* begin = nullptr;
  const char* end = nullptr;  // the line end, or where the line was cut off
  bool ended = false;         // the line has its line end
  bool cut = false;           // the input ends inside the line
};

struct LineFault {
  int field = 0;     // counted from 1; 0 for the whole line
  std::string what;  // empty for a particle line
};

// Nothing (an empty what) when the line is a particle line as gas writes it: six numbers,
// each followed by one space, and the line end; a number is an optional "-", then "inf",
// or digits with an optional point and digits after it and an optional exponent ("e", a
// sign, at least three digits); or "nan". Otherwise what is wrong, and in which field.
// velocities is set to the start of the fourth number.
LineFault CheckParticleLine(const LineView& line, const char** velocities);

// The fast path of the same check, for the particle lines of a run: true when the line
// that starts at p is one that CheckParticleLine accepts, holds no inf or nan and ends
// within the kQuickSpan bytes at p, all of which must be readable. Then length is the
// line's length with its line end and velocities the offset of its fourth number. False
// says only that CheckParticleLine must decide.
bool QuickParticleLine(const char* p, std::size_t* length, std::size_t* velocities);

// The text from p up to the next space or line end, at most 24 bytes, in quotes, with
// bytes that are not printable ASCII as \xNN, so that a binary file shows what it holds.
std::string Shown(const char* p, const char* end);

}  // namespace gas::exporter
