#include "gas/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fixture.h"
#include "gas/initial_draw.h"
#include "gas/pair_search.h"
#include "gas/step.h"
#include "scratch_dir.h"

namespace gas {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::SnapshotBlocks;

TEST(InitialDraw, EachDrawLandsOnItsPlaceInItsSpan) {
  struct DrawCase {
    std::array<std::int32_t, 6> r;
    Point expected;  // r / 32767 * span + offset, rounded at each operation
  };
  const DrawCase cases[] = {
      {{0, 0, 0, 0, 0, 0}, {1, 1, 1, -10, -10, -10}},
      {{32767, 32767, 32767, 32767, 32767, 32767}, {100, 10, 10, 10, 10, 10}},
      // 1 + 99 * 16384 / 32767, 1 + 9 / 32767, 1 + 18 / 32767, -10 / 32767, +10 / 32767,
      // 10 - 20 / 32767: each field from its own draw. Near 0 the rounding of r / 32767
      // and of the product shows from the 15th digit on.
      {{16384, 1, 2, 16383, 16384, 32766},
       {50.501510666219062, 1.000274666585284, 1.0005493331705679, -0.00030518509475996325,
        0.00030518509475996325, 9.9993896298104801}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.r[0]);
    const Point q = PointFromDraws(c.r);
    EXPECT_EQ(q.x, c.expected.x);
    EXPECT_EQ(q.y, c.expected.y);
    EXPECT_EQ(q.z, c.expected.z);
    EXPECT_EQ(q.Vi, c.expected.Vi);
    EXPECT_EQ(q.Vj, c.expected.Vj);
    EXPECT_EQ(q.Vk, c.expected.Vk);
  }
}

TEST(InitialDraw, GeneratorGivesTheSameSequenceEverywhere) {
  // The 10000th output of mt19937 with its default seed is fixed by the C++ standard:
  // 4123659995, whose top 15 bits are 31461.
  Draw draw(5489);
  std::int32_t value = 0;
  for (int i = 0; i < 10000; ++i) {
    value = draw.Next();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, kDrawMax);
  }
  EXPECT_EQ(value, 31461);
}

// Retries check until it reports that it ran within one second of the clock.
template <class Check>
void WithinOneSecond(Check check) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (check()) return;
  }
  FAIL() << "the clock kept moving on";
}

std::array<Point, N> Copy(const Point* points) {
  std::array<Point, N> copy{};
  std::copy(points, points + N, copy.begin());
  return copy;
}

TEST(InitialState, DrawsIntoBothArraysAndWritesOneBlock) {
  ScratchDir dir;
  {
    std::FILE* stale = std::fopen("result.txt", "w");
    std::fputs("an earlier run's file\n", stale);
    std::fclose(stale);
  }
  SnapshotBlocks blocks;
  InitialPoints();
  ASSERT_NE(Points, nullptr);
  ASSERT_NE(PointsTemp, Points);
  for (int i = 0; i < N; ++i) {
    EXPECT_EQ(std::memcmp(&Points[i], &PointsTemp[i], sizeof(Point)), 0) << i;
    EXPECT_GE(Points[i].x, 1);
    EXPECT_LE(Points[i].x, 100);
    EXPECT_GE(Points[i].z, 1);
    EXPECT_LE(Points[i].z, 10);
    EXPECT_GE(Points[i].Vj, -10);
    EXPECT_LE(Points[i].Vj, 10);
  }
  const std::string file = ReadFile("result.txt");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 101);
  EXPECT_EQ(file.rfind("\n\n"), file.size() - 2) << "a block ends with an empty line";
  EXPECT_EQ(file.find("earlier"), std::string::npos);
  EXPECT_EQ(blocks.tally().blocks, 1);
  EXPECT_EQ(blocks.tally().lost, 0);
}

TEST(InitialState, RunsStartedInTheSameSecondDrawTheSameState) {
  ScratchDir dir;
  SnapshotBlocks blocks;
  WithinOneSecond([] {
    const std::time_t start = std::time(nullptr);
    InitialPoints();
    const std::array<Point, N> first = Copy(Points);
    InitialPoints();
    if (std::time(nullptr) != start) return false;
    for (int i = 0; i < N; ++i) EXPECT_EQ(std::memcmp(&first[i], &Points[i], sizeof(Point)), 0);
    return true;
  });
}

// The axis the pair search used in each of `steps` steps from the current state.
std::vector<std::size_t> SearchAxesOver(int steps) {
  std::vector<std::size_t> axes;
  for (int s = 0; s < steps; ++s) {
    Phases();
    F = 0;
    axes.push_back(PairSearchAxis());
  }
  return axes;
}

// The search keeps an order, an axis and a count of searches from one step to the next;
// a run must not inherit them from whatever searched before it in the process.
TEST(InitialState, EveryRunInAProcessSearchesForPairsAlike) {
  ScratchDir dir;
  SnapshotBlocks blocks;
  WithinOneSecond([] {
    const std::time_t start = std::time(nullptr);
    InitialPoints();
    const std::vector<std::size_t> first = SearchAxesOver(100);
    const std::array<Point, N> first_state = Copy(Points);

    // Between the runs, 70 searches among particles spread far along z and crowded along
    // x and y: they turn the search to z and leave its count between two reviews.
    std::array<Point, N> spread{};
    std::array<Point, N> spread_next{};
    for (std::int32_t i = 0; i < N; ++i)
      spread[static_cast<std::size_t>(i)] = {5, 5, 100.0 * i, 1, 1, 1};
    Points = spread.data();
    PointsTemp = spread_next.data();
    for (int s = 0; s < 70; ++s) HitThePoint();
    EXPECT_EQ(PairSearchAxis(), 2u);

    InitialPoints();
    const std::vector<std::size_t> second = SearchAxesOver(100);
    if (std::time(nullptr) != start) return false;
    // A drawn state fills the box, so the search starts along x.
    EXPECT_EQ(first.front(), 0u);
    EXPECT_EQ(second, first);
    const std::array<Point, N> second_state = Copy(Points);
    EXPECT_EQ(std::memcmp(first_state.data(), second_state.data(), sizeof first_state), 0);
    return true;
  });
}

TEST(StateSwap, ExchangesOnlyTheHandles) {
  std::array<Point, N> one{};
  std::array<Point, N> two{};
  one[0].x = 1;
  two[0].x = 2;
  Points = one.data();
  PointsTemp = two.data();
  Change();
  EXPECT_EQ(Points, two.data());
  EXPECT_EQ(PointsTemp, one.data());
  EXPECT_EQ(Ap, two.data()) << "the spare handle is left on the array that became current";
  EXPECT_EQ(one[0].x, 1);
  EXPECT_EQ(two[0].x, 2);
  Change();
  EXPECT_EQ(Points, one.data());
  EXPECT_EQ(PointsTemp, two.data());
  EXPECT_EQ(Ap, one.data());
}

}  // namespace
}  // namespace gas
