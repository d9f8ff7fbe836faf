#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "gas/state.h"

namespace gas {

inline constexpr std::int32_t kDrawMax = 32767;  // draws run from 0 to kDrawMax

// The random source of the initial state: integers 0..32767, the same sequence for a
// seed with every compiler and standard library.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}

  // The top 15 bits of the next 32-bit output.
  std::int32_t Next() { return static_cast<std::int32_t>(engine_() >> 17); }

 private:
  std::mt19937 engine_;
};

// The particle that six draws give, in the order x, y, z, Vi, Vj, Vk.
Point PointFromDraws(const std::array<std::int32_t, 6>& r);

// Draws the N particles of an initial state into points[0] to points[N - 1], in ascending
// order, each from the next six draws of the generator seeded with seed.
void DrawPoints(std::uint32_t seed, Point* points);

// Points the two handles at the two arrays the process holds for the whole run, draws a
// random initial state from the clock into both, starts the pair search afresh and
// writes the initial snapshot block.
void InitialPoints();

}  // namespace gas
