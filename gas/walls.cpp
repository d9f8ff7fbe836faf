#include <cmath>

#include "gas/state.h"

namespace gas {

namespace {

// Reverses one velocity component in both arrays, so that the pair contacts and the
// free flight of the same step already see the reversed velocity.
void Reverse(double Point::*component, std::int32_t i) {
  PointsTemp[i].*component = -(Points[i].*component);
  Points[i].*component = -(Points[i].*component);
}

}  // namespace

void Walls() {
  for (std::int32_t i = 0; i < N; ++i) {
    const Point& q = Points[i];
    // Only the first band that holds acts, in this fixed order; a particle in a corner
    // has its other component reversed in a later step, if it is still there. The comparisons
    // are strict, and a NaN position matches none of them.
    double Point::*component = nullptr;
    if (q.x < R) {
      component = &Point::Vi;
    } else if (q.y < R) {
      component = &Point::Vj;
    } else if (q.z < R) {
      component = &Point::Vk;
    } else if (a - q.x < R) {
      component = &Point::Vi;
    } else if (b - q.y < R) {
      component = &Point::Vj;
    } else if (c - q.z < R) {
      component = &Point::Vk;
    } else {
      continue;
    }
    Reverse(component, i);
    // The impulse is twice the mass times the whole speed, read after the reversal.
    F = F + std::sqrt((q.Vi * q.Vi + q.Vj * q.Vj) + q.Vk * q.Vk) * (m + m);
  }
}

}  // namespace gas
