#pragma once

#include <cstdio>
#include <cstring>
#include <string>

namespace gas::text {

// The program's number text as the C library writes it: "%.6g", with the exponent widened to at
// least three digits and every NaN written "nan" (glibc writes "-nan" for a negative NaN).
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

}  // namespace gas::text
