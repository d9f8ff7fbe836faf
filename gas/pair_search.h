#pragma once

#include <cstddef>

namespace gas {

// The axis the pair contacts order the particles along to find the pairs within reach:
// 0 for x, 1 for y, 2 for z. It is chosen again every few steps, and which one it is
// changes only how fast the pairs are found, never which.
std::size_t PairSearchAxis();

}  // namespace gas
