#include "gas/state.h"
#include "text/console.h"

namespace gas {

void Energy() {
  // Every particle counts, particle 0 included.
  double Eks = 0;
  for (std::int32_t i = 0; i < N; ++i) {
    const Point& q = Points[i];
    const double Ek = ((q.Vi * q.Vi + q.Vj * q.Vj) + q.Vk * q.Vk) * (m / 2);
    Eks = Eks + Ek;
  }
  p = Eks * 16.62 / 249310.8 + p;
  text::ConsoleNumber(p);
  text::ConsoleText("\n");
}

}  // namespace gas
