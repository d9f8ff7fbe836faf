#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gas::verify {

inline constexpr int kFields = 6;                  // x, y, z, Vi, Vj, Vk
inline constexpr int kDraws = 600;                 // six draws for each of the 100 particles
inline constexpr std::int32_t kDrawCount = 32768;  // draws run from 0 to 32767

// The name of field f (0..5) of a particle line.
std::string_view FieldName(int f);

// What a number of the first block is, read as field f of its line.
struct Reading {
  enum class Kind {
    kDraw,       // exactly this program's text of draw r
    kOtherText,  // draw r, but written in another number text
    kNotDraw,    // no draw's value
  };
  Kind kind = Kind::kNotDraw;
  std::int32_t r = -1;
};

// Every draw's value has a six-digit text of its own in each of the three field kinds (x;
// y and z; the velocities), so a first-block number gives back its draw.
Reading ReadDraw(int f, std::string_view text);

// This program's text of draw r as field f.
std::string DrawText(int f, std::int32_t r);

}  // namespace gas::verify
