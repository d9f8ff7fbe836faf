// Any 64-bit pattern as a number: the text is the %.6g text with the exponent widened to
// three digits and every NaN written "nan", it fits kMaxNumberText, and it reads back as
// the value rounded to six significant digits.
//
// The reference is kept here, small and independent of the program's formatter: the C
// library's printf.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "text/number_text.h"

namespace {

std::string Reference(double v) {
  if (std::isnan(v)) return "nan";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  std::string s = buf;
  const std::size_t e = s.find('e');
  if (e != std::string::npos) {
    const std::size_t digits = s.size() - (e + 2);  // after "e+" or "e-"
    if (digits < 3) s.insert(e + 2, 3 - digits, '0');
  }
  return s;
}

// The value rounded to six significant digits, as strtod reads it back.
double Rounded(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5e", v);
  return std::strtod(buf, nullptr);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckOne(double v) {
  // Exactly the promised room on the heap, so that AddressSanitizer sees any overrun.
  const auto out = std::make_unique<char[]>(gas::text::kMaxNumberText);
  const char* end = gas::text::WriteNumber(out.get(), v);
  Check(end >= out.get() && end <= out.get() + gas::text::kMaxNumberText);
  const std::string text(out.get(), static_cast<std::size_t>(end - out.get()));
  Check(text == Reference(v));
  if (std::isnan(v)) return;
  const double back = std::strtod(text.c_str(), nullptr);
  const double rounded = Rounded(v);
  Check(std::memcmp(&back, &rounded, sizeof back) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every eight bytes are one pattern; a shorter rest is padded with zero bytes.
  for (std::size_t at = 0; at < size; at += 8) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data + at, size - at < 8 ? size - at : 8);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    CheckOne(v);
  }
  return 0;
}
