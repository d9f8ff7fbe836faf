#pragma once

#include <cmath>
#include <limits>

namespace gas::testing {

// Calls check(v), then check on each of the `ulps` doubles above and below v, nearest first.
template <class Check>
void ForNeighbourhood(double v, int ulps, Check check) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  check(v);
  double up = v;
  double down = v;
  for (int i = 0; i < ulps; ++i) {
    up = std::nextafter(up, kInf);
    down = std::nextafter(down, -kInf);
    check(up);
    check(down);
  }
}

}  // namespace gas::testing
