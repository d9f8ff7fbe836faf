#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "gas/pair_search.h"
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

// The value whose key is k: turning the magnitude bits over again undoes OrderKey.
double OrderKeyValue(std::int64_t k) {
  return std::bit_cast<double>(k ^
                               static_cast<std::int64_t>(static_cast<std::uint64_t>(k >> 63) >> 1));
}

// The axes a pair search can order the particles along: a pair that is more than two
// radii apart along any one of them is out of reach.
constexpr double Point::*kAxes[] = {&Point::x, &Point::y, &Point::z};
constexpr std::size_t kAxisCount = std::size(kAxes);

// A particle's place in the order along the chosen axis: its coordinate on that axis,
// copied, the key that orders it, and its index.
struct Ranked {
  std::int64_t key;
  double along;
  std::int32_t i;
};

constexpr std::array<Ranked, N> FirstOrder() {
  std::array<Ranked, N> order{};
  for (std::int32_t i = 0; i < N; ++i) order[static_cast<std::size_t>(i)] = {0, 0, i};
  return order;
}

// The particles in ascending order along one axis, kept from one step to the next:
// particles move little in a step, so the last order is nearly sorted and an insertion
// sort restores it in about one pass. Any permutation is a valid start.
struct Order {
  std::array<Ranked, N> places = FirstOrder();
  std::size_t axis = 0;
  std::int64_t searches = 0;  // since the program began
};

Order order;

// Refreshes each place's coordinate and key as the sort reaches it. The key of the last
// place of the sorted part is kept at hand: it is the largest so far, so a particle
// already in its place is told by one comparison with it, without reading back what the
// step before stored.
void Sort() {
  std::array<Ranked, N>& places = order.places;
  const double Point::*along = kAxes[order.axis];
  Ranked& front = places[0];
  front.along = Points[front.i].*along;
  front.key = OrderKey(front.along);
  std::int64_t largest = front.key;
  for (std::size_t k = 1; k < places.size(); ++k) {
    Ranked moving = places[k];
    moving.along = Points[moving.i].*along;
    moving.key = OrderKey(moving.along);
    if (!(moving.key < largest)) {
      places[k] = moving;
      largest = moving.key;
      continue;
    }
    std::size_t at = k;
    do {
      places[at] = places[at - 1];
      --at;
    } while (at > 0 && moving.key < places[at - 1].key);
    places[at] = moving;
  }
}

// How many pairs of particles are within two radii of each other along the axis: the
// pairs the search would try along it.
std::int32_t PairsCloseAlong(const double Point::*along) {
  std::array<std::int64_t, N> keys;
  for (std::int32_t i = 0; i < N; ++i)
    keys[static_cast<std::size_t>(i)] = OrderKey(Points[i].*along);
  std::sort(keys.begin(), keys.end());
  std::int32_t pairs = 0;
  std::size_t end = 0;  // one past the last coordinate within reach of the k-th
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const double first = OrderKeyValue(keys[k]);
    if (!std::isfinite(first)) continue;
    if (end <= k) end = k + 1;
    while (end < keys.size() && OrderKeyValue(keys[end]) - first <= kReach) ++end;
    pairs += static_cast<std::int32_t>(end - k - 1);
  }
  return pairs;
}

// How the particles spread changes as the gas runs: at first they fill the box, which
// is longest along x; later most have left it and spread furthest along z, the one axis
// whose walls a particle held in another band never turns it back at. So every
// kAxisReview searches, the first included, the axis along which the fewest pairs are
// close is taken, the current one when it ties. Which axis is used changes only how
// many pairs are tried, never which are found.
constexpr std::int64_t kAxisReview = 64;

void ReviewAxis() {
  if (order.searches++ % kAxisReview != 0) return;
  std::size_t best = order.axis;
  std::int32_t fewest = PairsCloseAlong(kAxes[best]);
  for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
    if (axis == order.axis) continue;
    const std::int32_t pairs = PairsCloseAlong(kAxes[axis]);
    if (pairs < fewest) {
      fewest = pairs;
      best = axis;
    }
  }
  order.axis = best;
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
  // Only the pairs within reach are looked for. A pair whose coordinates on any one axis
  // differ by more than two radii is out of reach: the square of that difference alone
  // rounds above 36, and adding the other squares cannot lower it. With the particles
  // sorted along one axis, each one is tried only against the following ones up to two
  // radii further along it. A coordinate that is not finite puts a particle out of reach
  // of every particle, itself included (its differences are infinite or NaN); such
  // particles sort to either end of the order.
  ReviewAxis();
  Sort();
  const std::array<Ranked, N>& places = order.places;
  std::array<std::int32_t, N> last_partner;  // the highest j > i within reach, or -1
  last_partner.fill(-1);
  // Most particles have no other one within two radii along the axis. Those that do, whose
  // next one in the order is that close, are listed first without a branch on each
  // particle; only they are then tried against the ones that follow.
  static_assert(N <= 256, "a place in the order fits a byte");
  std::array<std::uint8_t, N> near;
  std::size_t nears = 0;
  for (std::size_t k = 0; k + 1 < places.size(); ++k) {
    near[nears] = static_cast<std::uint8_t>(k);
    nears += static_cast<std::size_t>(std::isfinite(places[k].along)) &
             static_cast<std::size_t>(places[k + 1].along - places[k].along <= kReach);
  }
  for (std::size_t n = 0; n < nears; ++n) {
    const std::size_t k = near[n];
    const Ranked first = places[k];
    for (std::size_t l = k + 1; l < places.size(); ++l) {
      const Ranked second = places[l];
      // The later coordinates are no smaller, or infinite or NaN, so once one is out of
      // reach the rest are too.
      if (!(second.along - first.along <= kReach)) break;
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

std::size_t PairSearchAxis() { return order.axis; }

}  // namespace gas
