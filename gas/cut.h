#pragma once

#include <cstdint>

namespace gas {

// Cuts v toward zero to a 32-bit integer; NaN and values outside the 32-bit range give
// the lowest 32-bit value, as the model's whole-number rule wants.
constexpr std::int32_t Cut(double v) noexcept {
  // Every double strictly between these bounds truncates into the 32-bit range; the
  // comparison is written so that NaN fails it.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace gas
