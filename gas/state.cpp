/*
 * Holds the state the phases share; both array handles stay null until InitialPoints runs.
 */
#include "gas/state.h"

namespace gas {

std::int32_t t = 1;
double m = 0.01;
double F = 0;
double p = 0;

Point* Points = nullptr;
Point* PointsTemp = nullptr;
Point* Ap = nullptr;

void Change() {
  Ap = PointsTemp;
  PointsTemp = Points;
  Points = Ap;
}

}  // namespace gas
