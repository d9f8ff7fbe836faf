#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/number_text.h"

namespace gas::text {

// A particle line: six numbers, each followed by one space, then the line end.
inline constexpr std::size_t kMaxLineText = 6 * (kMaxNumberText + 1) + 1;
inline constexpr std::size_t kMaxBlockLines = 100;
inline constexpr std::size_t kMaxBlockText = kMaxBlockLines * kMaxLineText + 1;

// Writes one particle line at out and returns one past its end.
char* WriteParticleLine(char* out, double x, double y, double z, double vi, double vj,
                        double vk) noexcept;

// The one buffer that every block is formatted into, so a step allocates nothing.
char* BlockBuffer() noexcept;

// The text of one state: a line per particle and an empty line. The view stays valid
// until the next call. Anything with the fields x, y, z, Vi, Vj, Vk serves as a particle.
template <class Particle>
std::string_view BlockText(const Particle* particles, std::int32_t n) noexcept {
  char* const begin = BlockBuffer();
  char* out = begin;
  for (std::size_t i = 0; i < kMaxBlockLines && static_cast<std::int64_t>(i) < n; ++i) {
    const Particle& q = particles[i];
    out = WriteParticleLine(out, q.x, q.y, q.z, q.Vi, q.Vj, q.Vk);
  }
  *out++ = '\n';
  return {begin, static_cast<std::size_t>(out - begin)};
}

}  // namespace gas::text
