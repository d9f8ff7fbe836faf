#include "gas/state.h"

#include <ctime>

#include "gas/initial_draw.h"
#include "text/block_file.h"
#include "text/block_text.h"

namespace gas {

std::int32_t t = 1;
double m = 0.01;
double F = 0;
double p = 0;

Point* Points = nullptr;
Point* PointsTemp = nullptr;
Point* Ap = nullptr;

namespace {

// The two arrays live for the whole process; InitialPoints hands them out.
Point storage[2][N];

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

void InitialPoints() {
  Points = storage[0];
  PointsTemp = storage[1];
  Ap = nullptr;

  // The clock in whole seconds is the seed; only its low 32 bits reach the generator.
  Draw draw(static_cast<std::uint32_t>(std::time(nullptr)));

  // The file is emptied before the first draw, so a run that dies while drawing leaves
  // no stale snapshot behind.
  text::StartSnapshotFile();

  for (std::int32_t i = 0; i < N; ++i) {
    std::array<std::int32_t, 6> r{};
    for (auto& value : r) value = draw.Next();
    Points[i] = PointFromDraws(r);
    PointsTemp[i] = Points[i];
  }
  text::AppendSnapshotBlock(text::BlockText(Points, N));
}

void Change() {
  Ap = PointsTemp;
  PointsTemp = Points;
  Points = Ap;
}

}  // namespace gas
