#include "gas/output.h"
#include "gas/state.h"

namespace gas {

void Energy() {
  // Every particle counts, particle 0 included: the kinetic pressure stands beside the
  // wall impulses of all N particles.
  double Eks = 0;
  for (std::int32_t i = 0; i < N; ++i) {
    const Point& q = Points[i];
    const double Ek = ((q.Vi * q.Vi + q.Vj * q.Vj) + q.Vk * q.Vk) * (m / 2);
    Eks = Eks + Ek;
  }
  p = Eks * kEnergyScale / kEnergyDivisor + p;
  // Step has written the measured pressure and a space: p and the line end complete the
  // step's first report line.
  output::ConsoleNumber(p);
  output::ConsoleText("\n");
}

}  // namespace gas
