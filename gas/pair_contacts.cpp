#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "gas/state.h"
#include "gas/truncate.h"

namespace gas {

namespace {

// Two radii, squared. sqrt is correctly rounded and monotonic, so sqrt(s) <= 6 holds
// exactly when s <= 36: below 36 the root cannot round above 6, and the next double
// above 36 (36 + 2^-47) has a root of about 6 + 2^-50.6, more than half an ulp of 6
// (2^-51) beyond it, so it rounds up to the double after 6. NaN fails both forms.
constexpr double kReach = static_cast<double>(2 * R);
constexpr double kContactSquared = kReach * kReach;

bool Within(const Point& pi, const Point& pj) {
  const double dx = pi.x - pj.x;
  const double dy = pi.y - pj.y;
  const double dz = pi.z - pj.z;
  return (dx * dx + dy * dy) + dz * dz <= kContactSquared;
}

// The exchange of a pair within reach, i <= j.
void Exchange(std::int32_t i, std::int32_t j) {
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

// The exchange of a particle with itself, within reach whenever its position is finite.
// It is Exchange(i, i) with what that comes to written out: the differences are 0, so
// ex, ey and ez are 0 and the two cut products of each axis are the same, v; the second
// writes of Exchange land on the same particle and are the ones that stay, V + v - v.
// For a finite component v is 0, and V + 0 - 0 is V + 0. For an infinite or NaN one v is
// the lowest 32-bit value, which leaves the infinity or the NaN as it is, and so does
// adding 0. So each component becomes V + 0: V itself, except that -0 becomes 0.
void ExchangeWithItself(std::int32_t i) {
  const Point& q = Points[i];
  PointsTemp[i].Vi = q.Vi + 0.0;
  PointsTemp[i].Vj = q.Vj + 0.0;
  PointsTemp[i].Vk = q.Vk + 0.0;
}

// An integer that orders as x does: the bits of x as a signed integer, with the magnitude
// bits turned over when the sign is set, so that a larger negative magnitude comes
// first. Every pair of non-NaN values keeps its order (-0 comes just before +0, which
// only breaks a tie); a NaN lands beyond the infinity of its sign.
std::int64_t OrderKey(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// A particle's place in the order along x: its x, copied, the key that orders it, and
// its index.
struct AlongX {
  std::int64_t key;
  double x;
  std::int32_t i;
};

constexpr std::array<AlongX, N> FirstOrder() {
  std::array<AlongX, N> order{};
  for (std::int32_t i = 0; i < N; ++i) order[static_cast<std::size_t>(i)] = {0, 0, i};
  return order;
}

// The particles by ascending x, kept from one step to the next: particles move little
// in a step, so the last order is nearly sorted and an insertion sort restores it in
// about one pass. Any permutation is a valid start.
std::array<AlongX, N> by_x = FirstOrder();

void SortByX() {
  for (AlongX& place : by_x) {
    place.x = Points[place.i].x;
    place.key = OrderKey(place.x);
  }
  for (std::size_t k = 1; k < by_x.size(); ++k) {
    const AlongX moving = by_x[k];
    std::size_t at = k;
    while (at > 0 && moving.key < by_x[at - 1].key) {
      by_x[at] = by_x[at - 1];
      --at;
    }
    by_x[at] = moving;
  }
}

}  // namespace

void HitThePoint() {
  // The rule is a double loop over i and over j from i, in ascending order, and reads
  // come from Points only, so no pair sees another pair's result and a pair out of reach
  // does nothing. What that order leaves in the next state:
  // - A pair (i, j), i < j, writes both particles. Its write to j never stays: both are
  //   finite (their differences are), so j's own self-pair, which comes later, writes j
  //   again.
  // - So a particle's next velocity is decided by its highest-indexed partner j > i
  //   within reach, the last pair to write it; with none, by its self-pair, which carries
  //   the current velocity over when its position is finite; with neither (a position
  //   not finite), it is not written at all.
  // Exchanging each particle with that one partner, in ascending order of i, therefore
  // leaves the same next state, every write to a partner included.
  //
  // Only the pairs within reach are looked for. A pair whose x differ by more than two
  // radii is out of reach: the square of the difference alone rounds above 36, and
  // adding the other squares cannot lower it. With the particles sorted by x, each one is
  // tried only against the following ones up to two radii further along x. A non-finite
  // x puts a particle out of reach of every particle, itself included (its differences
  // are infinite or NaN); such particles sort to either end of the order.
  SortByX();
  std::array<std::int32_t, N> last_partner;  // the highest j > i within reach, or -1
  last_partner.fill(-1);
  for (std::size_t k = 0; k < by_x.size(); ++k) {
    const AlongX first = by_x[k];
    if (!std::isfinite(first.x)) continue;
    for (std::size_t l = k + 1; l < by_x.size(); ++l) {
      const AlongX second = by_x[l];
      // The later x are no smaller, or infinite or NaN, so once one is out of reach the
      // rest are too.
      if (!(second.x - first.x <= kReach)) break;
      const std::int32_t i = first.i < second.i ? first.i : second.i;
      const std::int32_t j = first.i < second.i ? second.i : first.i;
      std::int32_t& last = last_partner[static_cast<std::size_t>(i)];
      if (j > last && Within(Points[i], Points[j])) last = j;
    }
  }
  for (std::int32_t i = 0; i < N; ++i) {
    const std::int32_t j = last_partner[static_cast<std::size_t>(i)];
    if (j >= 0) {
      Exchange(i, j);
    } else if (Within(Points[i], Points[i])) {
      ExchangeWithItself(i);
    }
  }
}

}  // namespace gas
