#include "gas/pair_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "gas/state.h"

namespace gas {

namespace {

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

// The particles in ascending order along one axis, kept from one search to the next:
// particles move little in a step, so the last order is nearly sorted and an insertion
// sort restores it in about one pass. Any permutation is a valid start.
struct Order {
  std::array<Ranked, N> ranking = FirstOrder();
  std::size_t axis = 0;
  std::int64_t searches = 0;  // since the last reset
};

Order order;

// Refreshes each rank's coordinate and key as the sort reaches it. The key of the last
// place of the sorted part is kept at hand: it is the largest so far, so a particle
// already in its place is told by one comparison with it, without reading back what the
// search before stored.
void Sort() {
  std::array<Ranked, N>& ranking = order.ranking;
  const double Point::*along = kAxes[order.axis];
  Ranked& front = ranking[0];
  front.along = Points[front.i].*along;
  front.key = OrderKey(front.along);
  std::int64_t largest = front.key;
  for (std::size_t k = 1; k < ranking.size(); ++k) {
    Ranked moving = ranking[k];
    moving.along = Points[moving.i].*along;
    moving.key = OrderKey(moving.along);
    if (!(moving.key < largest)) {
      ranking[k] = moving;
      largest = moving.key;
      continue;
    }
    std::size_t at = k;
    do {
      ranking[at] = ranking[at - 1];
      --at;
    } while (at > 0 && moving.key < ranking[at - 1].key);
    ranking[at] = moving;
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

// A pair whose coordinates on any one axis differ by more than two radii is out of
// reach: the square of that difference alone rounds above 36, and adding the other
// squares cannot lower it. With the particles sorted along one axis, each one is tried
// only against the following ones up to two radii further along it. A coordinate that is
// not finite puts a particle out of reach of every particle, itself included (its
// differences are infinite or NaN); such particles sort to either end of the order.
LastPartners FindLastPartners() {
  ReviewAxis();
  Sort();
  const std::array<Ranked, N>& ranking = order.ranking;
  LastPartners last_partner;
  last_partner.fill(-1);
  // Most particles have no other one within two radii along the axis. Those that do, whose
  // next one in the order is that close, are listed first without a branch on each
  // particle; only they are then tried against the ones that follow.
  static_assert(N <= 256, "a place in the order fits a byte");
  std::array<std::uint8_t, N> near;
  std::size_t nears = 0;
  for (std::size_t k = 0; k + 1 < ranking.size(); ++k) {
    near[nears] = static_cast<std::uint8_t>(k);
    nears += static_cast<std::size_t>(std::isfinite(ranking[k].along)) &
             static_cast<std::size_t>(ranking[k + 1].along - ranking[k].along <= kReach);
  }
  for (std::size_t n = 0; n < nears; ++n) {
    const std::size_t k = near[n];
    const Ranked first = ranking[k];
    for (std::size_t l = k + 1; l < ranking.size(); ++l) {
      const Ranked second = ranking[l];
      // The later coordinates are no smaller, or infinite or NaN, so once one is out of
      // reach the rest are too.
      if (!(second.along - first.along <= kReach)) break;
      const std::int32_t i = first.i < second.i ? first.i : second.i;
      const std::int32_t j = first.i < second.i ? second.i : first.i;
      std::int32_t& last = last_partner[static_cast<std::size_t>(i)];
      if (j > last && WithinReach(Points[i], Points[j])) last = j;
    }
  }
  return last_partner;
}

void ResetPairSearch() { order = Order{}; }

std::size_t PairSearchAxis() { return order.axis; }

}  // namespace gas
