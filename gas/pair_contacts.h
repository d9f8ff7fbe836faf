#pragma once

#include <cstdint>

#include "gas/cut.h"
#include "gas/state.h"

namespace gas {

// The exchange rule for one pair within reach, i <= j: each particle's velocity
// components, cut by the whole-number differences of the positions, are traded, and
// both results go to the next state. HitThePoint applies it to the pairs that decide the
// next state.
inline void Exchange(std::int32_t i, std::int32_t j) {
  const Point& pi = Points[i];
  const Point& pj = Points[j];
  const std::int32_t ex = Cut(pi.x - pj.x);
  const std::int32_t ey = Cut(pi.y - pj.y);
  const std::int32_t ez = Cut(pi.z - pj.z);
  const std::int32_t Vx = Cut(pi.Vi * ex);
  const std::int32_t Vy = Cut(pi.Vj * ey);
  const std::int32_t Vz = Cut(pi.Vk * ez);
  const std::int32_t Vx1 = Cut(pj.Vi * ex);
  const std::int32_t Vy1 = Cut(pj.Vj * ey);
  const std::int32_t Vz1 = Cut(pj.Vk * ez);

  PointsTemp[i].Vi = pi.Vi - Vx + Vx1;
  PointsTemp[i].Vj = pi.Vj - Vy + Vy1;
  PointsTemp[i].Vk = pi.Vk - Vz + Vz1;

  PointsTemp[j].Vi = pj.Vi + Vx - Vx1;
  PointsTemp[j].Vj = pj.Vj + Vy - Vy1;
  PointsTemp[j].Vk = pj.Vk + Vz - Vz1;
}

}  // namespace gas
