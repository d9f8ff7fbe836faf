#pragma once

#include <cstdint>

// The constants of std::mt19937, the generator of the initial draw (gas/initial_draw.h),
// as the exact shortcut to its early outputs needs them. Only constants live here: the
// per-instruction-set scan kernels include this header and must share no inline code
// with the rest of the program.
namespace gas::verify {

inline constexpr int kStateWords = 624;                     // n, the words of the state
inline constexpr int kMiddleWord = 397;                     // m, the distance of the far word
inline constexpr std::uint32_t kSetupFactor = 1812433253u;  // the seeding recurrence's factor
inline constexpr std::uint32_t kTwistMatrix = 0x9908b0dfu;  // a, the twist's matrix row
inline constexpr std::uint32_t kUpperBit = 0x80000000u;     // the one upper bit (r = 31)
inline constexpr std::uint32_t kLowerBits = 0x7fffffffu;
inline constexpr std::uint32_t kTemperB = 0x9d2c5680u;
inline constexpr std::uint32_t kTemperC = 0xefc60000u;

// Outputs 0 to kShortcutOutputs - 1 are served by the shortcut: their far word k + 397 is
// still a seeded word when the twist reaches word k.
inline constexpr int kShortcutOutputs = kStateWords - kMiddleWord;  // 227

// A draw is the top 15 bits of an output.
inline constexpr int kDrawShift = 17;

}  // namespace gas::verify
