#pragma once

#include <cstdint>

// Output k of std::mt19937 seeded with seed, for k below kShortcutOutputs (227), without
// the whole generator. Seeding fills 624 words by w[0] = seed, w[i] = 1812433253 * (w[i-1]
// ^ w[i-1] >> 30) + i; the first output twists all of them and tempers word 0. But the
// twist of word k reads only w[k], w[k + 1] and w[k + 397], and for k < 227 none of these
// has been twisted yet, so output k is
//
//   temper(w[k + 397] ^ twist(upper bit of w[k], lower 31 bits of w[k + 1]))
//
// from the seeded words up to k + 397 alone.
namespace gas::verify {

// The seeded word that follows word i - 1 (with the value previous) as word i.
constexpr std::uint32_t SeedWord(std::uint32_t previous, std::uint32_t i) {
  return 1812433253u * (previous ^ (previous >> 30)) + i;
}

// The twisted word k from its three seeded words.
constexpr std::uint32_t TwistWord(std::uint32_t word, std::uint32_t next, std::uint32_t far) {
  const std::uint32_t y = (word & 0x80000000u) | (next & 0x7fffffffu);
  return far ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
}

constexpr std::uint32_t Temper(std::uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

// Output k (0 <= k < 227) of std::mt19937 seeded with seed.
std::uint32_t ShortcutOutput(std::uint32_t seed, int k);

// The draw of output k: its top 15 bits, as gas::Draw takes them.
std::int32_t ShortcutDraw(std::uint32_t seed, int k);

}  // namespace gas::verify
