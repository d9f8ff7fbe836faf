#include "gas/state.h"

#include <bit>
#include <cstdint>

#include "gas/truncate.h"

namespace gas {

namespace {

// Two radii, squared. sqrt is correctly rounded and monotonic, so sqrt(s) <= 6 holds
// exactly when s <= 36: below 36 the root cannot round above 6, and the next double
// above 36 (36 + 2^-47) has a root of about 6 + 2^-50.6, more than half an ulp of 6
// (2^-51) beyond it, so it rounds up to the double after 6. NaN fails both forms.
constexpr double kContactSquared = static_cast<double>(2 * R) * static_cast<double>(2 * R);

// Whether particle j is within two radii of the position (xi, yi, zi).
inline bool Within(double xi, double yi, double zi, std::int32_t j, const double* xs,
                   const double* ys, const double* zs) {
  const double dx = xi - xs[j];
  const double dy = yi - ys[j];
  const double dz = zi - zs[j];
  return (dx * dx + dy * dy) + dz * dz <= kContactSquared;
}

// The exchange of one pair within reach.
void Exchange(std::int32_t i, std::int32_t j) {
  const Point& pi = Points[i];
  const Point& pj = Points[j];
  const double dx = pi.x - pj.x;
  const double dy = pi.y - pj.y;
  const double dz = pi.z - pj.z;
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

}  // namespace

void HitThePoint() {
  // The loops run in ascending order and j starts at i, so each particle's self-pair
  // comes after every pair in which it is the second particle and before every pair in
  // which it is the first: its next velocity is decided by its highest-indexed partner
  // within reach, and the self-pair carries the current velocity over when there is
  // none. Reads come from Points only, so no pair sees another pair's result.
  //
  // Positions do not change here, and pairs within reach are rare once the gas has
  // spread out, so for each particle the later ones within reach are first counted in a
  // pass over position arrays of its own that the compiler runs several pairs at a time
  // (the differences and sums are the same doubles either way); only when there are any
  // are they found and exchanged, in the same ascending order.
  double xs[N];
  double ys[N];
  double zs[N];
  for (std::int32_t i = 0; i < N; ++i) {
    xs[i] = Points[i].x;
    ys[i] = Points[i].y;
    zs[i] = Points[i].z;
  }
  for (std::int32_t i = 0; i < N; ++i) {
    const double xi = xs[i];
    const double yi = ys[i];
    const double zi = zs[i];
    // The self-pair first, as in the full loop: within reach whenever the position is
    // finite.
    if (Within(xi, yi, zi, i, xs, ys, zs)) Exchange(i, i);
    // The bits of 1.0 and 0.0 are OR-ed rather than the tests themselves: the compiler
    // turns this form into a loop over several pairs at a time.
    std::uint64_t any = 0;
    for (std::int32_t j = i + 1; j < N; ++j) {
      any |= std::bit_cast<std::uint64_t>(Within(xi, yi, zi, j, xs, ys, zs) ? 1.0 : 0.0);
    }
    if (any == 0) continue;
    for (std::int32_t j = i + 1; j < N; ++j) {
      if (Within(xi, yi, zi, j, xs, ys, zs)) Exchange(i, j);
    }
  }
}

}  // namespace gas
