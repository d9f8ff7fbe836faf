#include "gas/state.h"

#include "gas/initial_draw.h"
#include "gas/output.h"
#include "gas/pair_search.h"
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

}  // namespace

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
  output::AppendBlock(text::BlockText(Points, N));
}

void Change() {
  Ap = PointsTemp;
  PointsTemp = Points;
  Points = Ap;
}

}  // namespace gas
