#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/number_text.h"

namespace gas::format {

// A particle line: six numbers, each followed by one space, then the line end.
inline constexpr std::size_t kFieldsPerLine = 6;
inline constexpr std::size_t kMaxLineText = kFieldsPerLine * (kMaxNumberText + 1) + 1;
// The most lines a block holds: the model's user checks at compile time that a state's
// particles fit (gas/record.cpp).
inline constexpr std::size_t kMaxBlockLines = 100;
inline constexpr std::size_t kMaxBlockText = kMaxBlockLines * kMaxLineText + 1;

// The text of a block of `lines` particle lines (at most kMaxBlockLines), the six numbers
// of line i being values[6 * i] to values[6 * i + 5]. The view stays valid until the next
// call.
std::string_view BlockFromValues(const double* values, std::size_t lines) noexcept;

// The text of one state: a line per particle and an empty line. The view stays valid
// until the next call. Anything with the fields x, y, z, Vi, Vj, Vk serves as a particle.
template <class Particle>
std::string_view BlockText(const Particle* particles, std::int32_t n) noexcept {
  double values[kMaxBlockLines * kFieldsPerLine];
  std::size_t lines = 0;
  for (; lines < kMaxBlockLines && static_cast<std::int64_t>(lines) < n; ++lines) {
    const Particle& q = particles[lines];
    double* v = &values[lines * kFieldsPerLine];
    v[0] = q.x;
    v[1] = q.y;
    v[2] = q.z;
    v[3] = q.Vi;
    v[4] = q.Vj;
    v[5] = q.Vk;
  }
  return BlockFromValues(values, lines);
}

}  // namespace gas::format
