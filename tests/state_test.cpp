#include "gas/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "gas/initial_draw.h"
#include "scratch_dir.h"
#include "text/block_file.h"

namespace gas {
namespace {

using testing::ReadFile;
using testing::ScratchDir;

TEST(InitialDraw, EndsOfTheDrawRangeReachTheEndsOfEachSpan) {
  const Point low = PointFromDraws({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(low.x, 1);
  EXPECT_EQ(low.y, 1);
  EXPECT_EQ(low.z, 1);
  EXPECT_EQ(low.Vi, -10);
  EXPECT_EQ(low.Vk, -10);
  const Point high = PointFromDraws({32767, 32767, 32767, 32767, 32767, 32767});
  EXPECT_EQ(high.x, 100);
  EXPECT_EQ(high.y, 10);
  EXPECT_EQ(high.z, 10);
  EXPECT_EQ(high.Vi, 10);
  EXPECT_EQ(high.Vj, 10);
  const Point mid = PointFromDraws({16384, 1, 2, 16383, 16384, 32766});
  EXPECT_EQ(mid.x, 16384.0 / 32767 * 99 + 1);
  EXPECT_EQ(mid.Vk, 32766.0 / 32767 * 20 - 10);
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

TEST(InitialState, DrawsIntoBothArraysAndWritesOneBlock) {
  ScratchDir dir;
  {
    std::FILE* stale = std::fopen("result.txt", "w");
    std::fputs("an earlier run's file\n", stale);
    std::fclose(stale);
  }
  text::ResetSnapshotTally();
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
  EXPECT_EQ(text::SnapshotCounts().blocks, 1);
  EXPECT_EQ(text::SnapshotCounts().lost, 0);
}

TEST(InitialState, RunsStartedInTheSameSecondDrawTheSameState) {
  ScratchDir dir;
  WithinOneSecond([] {
    const std::time_t start = std::time(nullptr);
    InitialPoints();
    std::array<Point, N> first{};
    std::copy(Points, Points + N, first.begin());
    InitialPoints();
    if (std::time(nullptr) != start) return false;
    for (int i = 0; i < N; ++i) EXPECT_EQ(std::memcmp(&first[i], &Points[i], sizeof(Point)), 0);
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
  EXPECT_EQ(Ap, Points);
  EXPECT_EQ(one[0].x, 1);
  EXPECT_EQ(two[0].x, 2);
  Change();
  EXPECT_EQ(Points, one.data());
  EXPECT_EQ(PointsTemp, two.data());
}

}  // namespace
}  // namespace gas
