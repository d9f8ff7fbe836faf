#include "gas/state.h"

namespace gas {

void Place() {
  // Positions are not bounded here: a particle that has crossed a wall keeps moving,
  // only the wall reflection turns it back.
  const double dt = static_cast<double>(t);
  for (std::int32_t i = 0; i < N; ++i) {
    PointsTemp[i].x = Points[i].x + Points[i].Vi * dt;
    PointsTemp[i].y = Points[i].y + Points[i].Vj * dt;
    PointsTemp[i].z = Points[i].z + Points[i].Vk * dt;
  }
}

}  // namespace gas
