#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gas/state.h"

namespace gas {

// Two radii: the reach of a pair contact.
inline constexpr double kReach = static_cast<double>(2 * R);

// Two radii, squared. sqrt is correctly rounded and monotonic, so sqrt(s) <= 6 holds
// exactly when s <= 36: below 36 the root cannot round above 6, and the next double
// above 36 (36 + 2^-47) has a root of about 6 + 2^-50.6, more than half an ulp of 6
// (2^-51) beyond it, so it rounds up to the double after 6. NaN fails both forms.
inline constexpr double kReachSquared = kReach * kReach;

// Whether two particles of the current state are within two radii of each other, the
// distance formed as ((dx² + dy²) + dz²).
inline bool WithinReach(const Point& pi, const Point& pj) {
  const double dx = pi.x - pj.x;
  const double dy = pi.y - pj.y;
  const double dz = pi.z - pj.z;
  return (dx * dx + dy * dy) + dz * dz <= kReachSquared;
}

// For each particle i, the highest index j > i of a particle within reach of it in the
// current state, or -1 when there is none.
using LastPartners = std::array<std::int32_t, N>;

// Finds every particle's last partner in Points. The search keeps an order of the
// particles along one axis from one call to the next, and reviews the axis every few
// calls; neither changes which partners are found, only how fast.
LastPartners FindLastPartners();

// Forgets the order, the axis and the count of searches, so that a run searches as
// every other run does whatever ran before it in the process. InitialPoints calls it.
void ResetPairSearch();

// Test-only: the axis the search orders the particles along: 0 for x, 1 for y, 2 for z.
std::size_t PairSearchAxis();

}  // namespace gas
