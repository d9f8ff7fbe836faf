#pragma once

#include <cstddef>

namespace gas::format {

// Longest text WriteNumber produces: "-1.23457e-308" is 13 characters.
inline constexpr std::size_t kMaxNumberText = 16;

// Writes v in the program's number text: six significant digits in %g style,
// an exponent of at least three digits (1.23457e+006, 5e-005), "nan" for every
// NaN, "inf" and "-inf", "-0" for negative zero. Writes at most kMaxNumberText
// characters starting at out, no terminator, and returns one past the last.
char* WriteNumber(char* out, double v) noexcept;

}  // namespace gas::format
