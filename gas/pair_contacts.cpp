#include "gas/pair_contacts.h"

#include <cstddef>
#include <cstdint>

#include "gas/pair_search.h"
#include "gas/state.h"

namespace gas {

namespace {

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

}  // namespace

// The rule is a double loop over i and over j from i, in ascending order, and reads come
// from Points only, so no pair sees another pair's result and a pair out of reach does
// nothing. What that order leaves in the next state:
// - A pair (i, j), i < j, writes both particles. Its write to j never stays: both are
//   finite (their differences are), so j's own self-pair, which comes later, writes j
//   again.
// - So a particle's next velocity is decided by its highest-indexed partner j > i within
//   reach, the last pair to write it; with none, by its self-pair, which carries the
//   current velocity over when its position is finite; with neither (a position not
//   finite), it is not written at all.
// Exchanging each particle with that one partner, in ascending order of i, therefore
// leaves the same next state, every write to a partner included.
void HitThePoint() {
  const LastPartners last_partner = FindLastPartners();
  for (std::int32_t i = 0; i < N; ++i) {
    const std::int32_t j = last_partner[static_cast<std::size_t>(i)];
    if (j >= 0) {
      Exchange(i, j);
    } else if (WithinReach(Points[i], Points[i])) {
      ExchangeWithItself(i);
    }
  }
}

}  // namespace gas
