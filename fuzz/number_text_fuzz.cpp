// Any 64-bit pattern as a number: the text is the %.6g text with the exponent widened to
// three digits and every NaN written "nan", it fits kMaxNumberText, and it reads back as
// the value rounded to six significant digits.
//
// The reference is the C library's printf, shared with the unit tests.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "format/number_text.h"
#include "tests/number_text_reference.h"

namespace {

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
  const auto out = std::make_unique<char[]>(gas::format::kMaxNumberText);
  const char* end = gas::format::WriteNumber(out.get(), v);
  Check(end >= out.get() && end <= out.get() + gas::format::kMaxNumberText);
  const std::string text(out.get(), static_cast<std::size_t>(end - out.get()));
  Check(text == gas::testing::ReferenceNumberText(v));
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
