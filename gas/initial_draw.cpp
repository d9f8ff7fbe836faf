#include "gas/initial_draw.h"

#include <array>
#include <cstdint>

#include "gas/output.h"
#include "gas/pair_search.h"
#include "gas/record.h"
#include "gas/state.h"

namespace gas {

namespace {

// The two arrays live for the whole process; InitialPoints hands them out.
Point storage[2][N];

// The draw as a fraction of its range, both ends included.
double Unit(std::int32_t r) { return static_cast<double>(r) / static_cast<double>(kDrawMax); }

}  // namespace

Point PointFromDraws(const std::array<std::int32_t, 6>& r) {
  Point q{};
  q.x = Unit(r[0]) * (a - 1) + 1;
  q.y = Unit(r[1]) * (b - 1) + 1;
  q.z = Unit(r[2]) * (c - 1) + 1;
  q.Vi = Unit(r[3]) * 20 - 10;
  q.Vj = Unit(r[4]) * 20 - 10;
  q.Vk = Unit(r[5]) * 20 - 10;
  return q;
}

void DrawPoints(std::uint32_t seed, Point* points) {
  Draw draw(seed);
  for (std::int32_t i = 0; i < N; ++i) {
    std::array<std::int32_t, 6> r{};
    for (auto& value : r) value = draw.Next();
    points[i] = PointFromDraws(r);
  }
}

void InitialPoints() {
  Points = storage[0];
  PointsTemp = storage[1];
  Ap = nullptr;

  // The clock in whole seconds is the seed; only its low 32 bits reach the generator.
  const auto seed = static_cast<std::uint32_t>(output::ClockSecond());

  // Every run starts its pair search alike, whatever ran before it in the process.
  ResetPairSearch();

  // Emptied on its own, before the draw, so that the initial block goes in by the same
  // whole-block append as every later block.
  output::StartSnapshot();

  DrawPoints(seed, Points);
  for (std::int32_t i = 0; i < N; ++i) PointsTemp[i] = Points[i];
  Record();
}

}  // namespace gas
