#include "gas/state.h"
#include "gas/truncate.h"

namespace gas {

namespace {

// Two radii, squared. sqrt is correctly rounded and monotonic, so sqrt(s) <= 6 holds
// exactly when s <= 36: below 36 the root cannot round above 6, and the next double
// above 36 (36 + 2^-47) has a root of about 6 + 2^-50.6, more than half an ulp of 6
// (2^-51) beyond it, so it rounds up to the double after 6. NaN fails both forms.
constexpr double kContactSquared = static_cast<double>(2 * R) * static_cast<double>(2 * R);

}  // namespace

void HitThePoint() {
  // The loops run in ascending order and j starts at i, so each particle's self-pair
  // comes after every pair in which it is the second particle and before every pair in
  // which it is the first: its next velocity is decided by its highest-indexed partner
  // within reach, and the self-pair carries the current velocity over when there is
  // none. Reads come from Points only, so no pair sees another pair's result.
  for (std::int32_t i = 0; i < N; ++i) {
    const Point& pi = Points[i];
    for (std::int32_t j = i; j < N; ++j) {
      const Point& pj = Points[j];
      const double dx = pi.x - pj.x;
      const double dy = pi.y - pj.y;
      const double dz = pi.z - pj.z;
      const double squared = (dx * dx + dy * dy) + dz * dz;
      if (!(squared <= kContactSquared)) continue;

      const std::int32_t ex = Cut(dx);
      const std::int32_t ey = Cut(dy);
      const std::int32_t ez = Cut(dz);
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
  }
}

}  // namespace gas
