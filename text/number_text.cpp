#include "text/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace gas::text {

char* WriteNumber(char* out, double v) noexcept {
  if (std::isnan(v)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  const char* end = result.ptr;
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(end - buf)));
  if (e == nullptr) {
    const auto n = static_cast<std::size_t>(end - buf);
    std::memcpy(out, buf, n);
    return out + n;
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

}  // namespace gas::text
