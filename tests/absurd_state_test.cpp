// States no real run should reach: speeds at and beyond the 32-bit range, infinities and
// NaN, driven through one whole step (every phase, the snapshot block and the report).
// Under the sanitize preset this also shows that none of it is undefined behaviour.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fixture.h"
#include "gas/state.h"
#include "gas/step.h"
#include "scratch_dir.h"

namespace gas {
namespace {

using testing::CapturedConsole;
using testing::Particles;
using testing::ReadFile;
using testing::ScratchDir;
using testing::SnapshotBlocks;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = INT32_MAX;  // what a cut in the range can give at most
constexpr double kMin = INT32_MIN;  // what a cut gives for NaN and outside the range

// A particle the fixture leaves alone, as it is written after a step.
constexpr char kIdleLine[] = "nan nan nan 0 0 0 \n";

struct AbsurdCase {
  const char* name;
  Point first;         // particle 0
  bool pair;           // whether particle 1 is placed too
  Point second;        // particle 1
  const char* report;  // the two console lines of the step
  const char* lines;   // the block lines of the placed particles
  double first_vi;     // particle 0's velocity along x afterwards, exactly
};

TEST(AbsurdStates, OneStepKeepsEveryRuleAndWritesEveryForm) {
  const AbsurdCase cases[] = {
      {"just below 2^31 in the middle",
       {50, 5, 5, 2147483647.5, 0, 0},
       false,
       {},
       "0 1.53716e+012\n -1.53716e+012\n",
       "2.14748e+009 5 5 2.14748e+009 0 0 \n",
       2147483647.5},
      // ex = 1: cut(2147483647.9) = 2^31 - 1, cut(-2147483649) is out of range; the second
      // particle's self-pair restores its own velocity.
      {"both ends of the range in contact",
       {51.5, 5, 5, 2147483647.9, 1e10, 0},
       true,
       {50, 5, 5, -2147483649.0, 0, 0},
       "0 3.64062e+013\n -3.64062e+013\n",
       "2.14748e+009 1e+010 5 -2.14748e+009 1e+010 0 \n"
       "-2.14748e+009 5 5 -2.14748e+009 0 0 \n",
       2147483647.9 - kMax + kMin},
      // cut(2^31) is out of range, cut(-2147483647.5) = -2147483647.
      {"exactly 2^31 in contact",
       {51.5, 5, 5, 2147483648.0, 0, 0},
       true,
       {50, 5, 5, -2147483647.5, 0, 0},
       "0 3.07432e+012\n -3.07432e+012\n",
       "2.14748e+009 5 5 2.14748e+009 0 0 \n-2.14748e+009 5 5 -2.14748e+009 0 0 \n",
       2147483648.0 - kMin + -2147483647.0},
      {"an infinite partner",
       {51.5, 5, 5, 1, 0, 0},
       true,
       {50, 5, 5, kInf, 0, 0},
       "0 inf\n -inf\n",
       "52.5 5 5 -2.14748e+009 0 0 \ninf 5 5 inf 0 0 \n",
       1 - 1 + kMin},
      {"infinite speed at a wall",
       {1, 5, 5, kInf, 0, 0},
       false,
       {},
       "inf inf\n nan\n",
       "-inf 5 5 -inf 0 0 \n",
       -kInf},
      {"infinite position and speed",
       {kInf, 5, 5, kInf, 0, 0},
       false,
       {},
       "inf inf\n nan\n",
       "nan 5 5 -inf 0 0 \n",
       -kInf},
      {"negative infinite position and speed",
       {-kInf, 5, 5, -kInf, 0, 0},
       false,
       {},
       "inf inf\n nan\n",
       "nan 5 5 inf 0 0 \n",
       kInf},
      {"NaN speed in the middle",
       {50, 5, 5, kNaN, 1, -1},
       false,
       {},
       "0 nan\n nan\n",
       "nan 6 4 nan 1 -1 \n",
       kNaN},
      // The wall reverses the NaN, which sets its sign bit: still written "nan".
      {"NaN speed at a wall",
       {1, 5, 5, kNaN, 0, 0},
       false,
       {},
       "nan nan\n nan\n",
       "nan 5 5 nan 0 0 \n",
       kNaN},
      {"kinetic energy beyond the double range",
       {50, 5, 5, 1e200, 0, 0},
       false,
       {},
       "0 inf\n -inf\n",
       "1e+200 5 5 1e+200 0 0 \n",
       1e200},
      {"huge speeds across y and z",
       {50, 5, 5, 0, -1e300, 1e300},
       false,
       {},
       "0 inf\n -inf\n",
       "50 -1e+300 1e+300 0 -1e+300 1e+300 \n",
       0},
      {"subnormal speeds",
       {50, 5, 5, 5e-324, -1e-310, 0},
       false,
       {},
       "0 0\n 0\n",
       "50 5 5 4.94066e-324 -1e-310 0 \n",
       5e-324},
  };
  for (const AbsurdCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    SnapshotBlocks blocks;
    Particles fixture;
    fixture.Put(0, c.first);
    if (c.pair) fixture.Put(1, c.second);
    CapturedConsole console;
    Step();

    EXPECT_EQ(console.Text(), c.report);
    std::string block = c.lines;
    for (int i = c.pair ? 2 : 1; i < N; ++i) block += kIdleLine;
    block += "\n";
    EXPECT_EQ(ReadFile("result.txt"), block);
    EXPECT_EQ(blocks.tally().lost, 0);

    const double vi = Points[0].Vi;
    if (std::isnan(c.first_vi)) {
      EXPECT_TRUE(std::isnan(vi)) << vi;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(vi), std::bit_cast<std::uint64_t>(c.first_vi))
          << vi << " instead of " << c.first_vi;
    }
    EXPECT_EQ(F, 0) << "the step leaves the accumulators empty";
    EXPECT_EQ(p, 0);
  }
}

}  // namespace
}  // namespace gas
