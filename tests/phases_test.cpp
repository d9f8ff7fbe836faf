#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "fixture.h"
#include "gas/cut.h"
#include "gas/initial_draw.h"
#include "gas/pair_search.h"
#include "gas/state.h"
#include "gas/step.h"
#include "scratch_dir.h"

namespace gas {
namespace {

using testing::CapturedConsole;
using testing::Particles;
using testing::ScratchDir;
using testing::SnapshotBlocks;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct WallCase {
  const char* name;
  double x, y, z;
  double Point::*reversed;  // nullptr: the particle is left alone
};

TEST(WallReflection, ReversesOnlyTheFirstMatchingBand) {
  // The particle moves with (3, -4, 12), speed 13, whichever way it faces the wall.
  const WallCase cases[] = {
      {"x below 3, already moving away from the wall", 2.999, 5, 5, &Point::Vi},
      {"x exactly 3", 3, 5, 5, nullptr},
      {"y below 3", 50, 1, 5, &Point::Vj},
      {"y exactly 3", 50, 3, 5, nullptr},
      {"z below 3", 50, 5, 0.5, &Point::Vk},
      {"x above 97", 97.001, 5, 5, &Point::Vi},
      {"x exactly 97", 97, 5, 5, nullptr},
      {"y above 7", 50, 7.5, 5, &Point::Vj},
      {"y exactly 7", 50, 7, 5, nullptr},
      {"z above 7", 50, 5, 9.99, &Point::Vk},
      {"z exactly 7", 50, 5, 7, nullptr},
      {"outside beyond x = 100", 140, 5, 5, &Point::Vi},
      {"outside below y = 0", 50, -4, 5, &Point::Vj},
      {"corner x low and y high: x first", 1, 9, 5, &Point::Vi},
      {"corner y low and z low: y first", 50, 1, 1, &Point::Vj},
      {"corner z low and x high: z first", 99, 5, 1, &Point::Vk},
      {"corner x high and y high: x first", 99, 9, 9, &Point::Vi},
      {"middle of the box", 50, 5, 5, nullptr},
      {"NaN x", kNaN, 5, 5, nullptr},
      {"NaN everywhere", kNaN, kNaN, kNaN, nullptr},
  };
  for (const WallCase& c : cases) {
    SCOPED_TRACE(c.name);
    Particles fixture;
    const Point before{c.x, c.y, c.z, 3, -4, 12};
    fixture.Put(7, before);
    Walls();
    Point expected = before;
    double impulse = 0;
    if (c.reversed != nullptr) {
      expected.*c.reversed = -(before.*c.reversed);
      impulse = 0.26;  // 2 m times the speed, 13
    }
    for (Point* q : {&fixture.current(7), &fixture.next(7)}) {
      EXPECT_EQ(q->Vi, expected.Vi);
      EXPECT_EQ(q->Vj, expected.Vj);
      EXPECT_EQ(q->Vk, expected.Vk);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(q->x), std::bit_cast<std::uint64_t>(before.x))
          << "positions are not the walls' business";
    }
    EXPECT_DOUBLE_EQ(F, impulse);
  }
}

TEST(WallReflection, AddsTwiceTheMassTimesTheWholeSpeedPerContact) {
  Particles fixture;
  fixture.Put(0, {1, 5, 5, -3, 4, 0});   // speed 5
  fixture.Put(1, {50, 9, 5, 0, 0, 12});  // speed 12, band y = 10
  fixture.Put(2, {50, 5, 5, 1, 1, 1});   // no wall
  Walls();
  EXPECT_DOUBLE_EQ(F, 0.34);  // 2 m times 5, and times 12
}

struct ExchangeCase {
  double dx;  // x of particle 0 minus x of particle 1
  double vi0_after;
};

TEST(PairContacts, ExchangesTheCutProductsOfTheWorkedExamples) {
  // Vi of the first particle 3.6, of the second -1.2; the cut difference ex decides.
  const ExchangeCase cases[] = {
      {1.5, -0.4},   // ex = 1: Vx = 3, Vx1 = -1
      {-1.5, 7.6},   // ex = -1: Vx = -3, Vx1 = 1
      {2.5, -5.4},   // ex = 2: Vx = 7, Vx1 = -2
      {0.99, 3.6},   // ex = 0: the axis is left alone
      {-0.99, 3.6},  // ex = 0 from the other side
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.dx);
    Particles fixture;
    fixture.Put(0, {50 + c.dx, 5, 5, 3.6, 0, 0});
    fixture.Put(1, {50, 5, 5, -1.2, 0, 0});
    HitThePoint();
    EXPECT_DOUBLE_EQ(fixture.next(0).Vi, c.vi0_after);
    // The second particle's own self-pair comes after the pair and restores it.
    EXPECT_EQ(fixture.next(1).Vi, -1.2);
    EXPECT_EQ(fixture.current(0).Vi, 3.6) << "the current state is only read";
  }
}

TEST(PairContacts, ExchangesEachAxisFromItsOwnDifference) {
  Particles fixture;
  fixture.Put(0, {52, 6.5, 4, 3.6, 2.5, -1});  // differences: 2, 1.5, -1
  fixture.Put(1, {50, 5, 5, -1.2, 0.5, 2});
  HitThePoint();
  // ex = 2: 3.6 - 7 + -2; ey = 1: 2.5 - 2 + 0; ez = -1: -1 - 1 + -2
  EXPECT_DOUBLE_EQ(fixture.next(0).Vi, -5.4);
  EXPECT_DOUBLE_EQ(fixture.next(0).Vj, 0.5);
  EXPECT_DOUBLE_EQ(fixture.next(0).Vk, -4);
}

TEST(PairContacts, ReachesExactlyTwoRadiiAndNoFurther) {
  struct Reach {
    const char* name;
    double dx, dy, dz;
    bool touches;
  };
  const Reach cases[] = {
      {"6 along x", 6, 0, 0, true},
      {"just beyond 6 along x", std::nextafter(6.0, 7.0), 0, 0, false},
      {"6 on a diagonal (4, 4, 2)", 4, 4, 2, true},
      // 2 + 2^-51 still squares to 36 once rounded; 2 + 2^-49 gives the next double.
      {"rounding to 6 on the diagonal", 4, 4, 2 + std::ldexp(1.0, -51), true},
      {"just beyond 6 on the diagonal", 4, 4, 2 + std::ldexp(1.0, -49), false},
      {"NaN difference", kNaN, 0, 0, false},
      {"infinite difference", kInf, 0, 0, false},
  };
  for (const Reach& c : cases) {
    SCOPED_TRACE(c.name);
    Particles fixture;
    // The second particle sits at the origin so that the differences are exactly these.
    fixture.Put(0, {c.dx, c.dy, c.dz, 3.6, 2.5, 1.5});
    fixture.Put(1, {0, 0, 0, -1.2, 0.5, -2});
    fixture.next(0).Vi = 99;  // shows whether particle 0's next velocity was written
    HitThePoint();
    const bool finite = std::isfinite(c.dx);
    if (c.touches) {
      EXPECT_NE(fixture.next(0).Vi, 3.6);
    } else if (finite) {
      EXPECT_EQ(fixture.next(0).Vi, 3.6) << "only its self-pair carried it over";
    } else {
      EXPECT_EQ(fixture.next(0).Vi, 99) << "a non-finite position fails its self-pair too";
    }
    EXPECT_EQ(fixture.next(1).Vi, -1.2);
  }
}

// Particles that no other particle changes: each keeps its velocity, carried into the
// next state by its self-pair, or, where even that fails, keeps what the next state held.
TEST(PairContacts, WithoutAPartnerEachKeepsItsVelocity) {
  struct NoPartner {
    const char* name;
    Point first;        // particle 0
    bool pair;          // whether particle 1 is placed too
    Point second;       // particle 1
    double vi, vj, vk;  // particle 0's next velocity
  };
  const NoPartner cases[] = {
      {"lone particle",
       {40, 5, 5, 0.1234567, -9.87654321, 1e-300},
       false,
       {},
       0.1234567,
       -9.87654321,
       1e-300},
      // All differences are 0, and so are the cut products.
      {"coincident particles", {40, 5, 5, 3.6, -2, 7}, true, {40, 5, 5, -1.2, 8, 0.25}, 3.6, -2, 7},
      {"infinite position", {kInf, 5, 5, 1, 2, 3}, false, {}, -1, -2, -3},
  };
  for (const NoPartner& c : cases) {
    SCOPED_TRACE(c.name);
    Particles fixture;
    fixture.Put(0, c.first);
    if (c.pair) fixture.Put(1, c.second);
    // What the next state held before: the current velocity replaces it, except for a
    // position that is not finite, which fails even its self-pair.
    for (int i : {0, 1}) fixture.next(i) = Point{0, 0, 0, -1, -2, -3};
    HitThePoint();
    EXPECT_EQ(fixture.next(0).Vi, c.vi);
    EXPECT_EQ(fixture.next(0).Vj, c.vj);
    EXPECT_EQ(fixture.next(0).Vk, c.vk);
    if (c.pair) {
      EXPECT_EQ(fixture.next(1).Vi, c.second.Vi);
      EXPECT_EQ(fixture.next(1).Vj, c.second.Vj);
      EXPECT_EQ(fixture.next(1).Vk, c.second.Vk);
    }
  }
}

TEST(PairContacts, HighestPartnerDecidesAndTheLastParticleKeepsItsOwn) {
  // Three mutually touching particles along x, 1.5 apart.
  Particles fixture;
  fixture.Put(0, {53, 5, 5, 3.6, 0, 0});
  fixture.Put(1, {51.5, 5, 5, 0.5, 0, 0});
  fixture.Put(2, {50, 5, 5, -1.2, 0, 0});
  HitThePoint();
  // Pair (0, 2): ex = 3, Vx = cut(10.8) = 10, Vx1 = cut(-3.6) = -3.
  EXPECT_DOUBLE_EQ(fixture.next(0).Vi, 3.6 - 10 - 3);
  // Pair (1, 2): ex = 1, Vx = 0, Vx1 = -1.
  EXPECT_DOUBLE_EQ(fixture.next(1).Vi, 0.5 - 0 - 1);
  EXPECT_EQ(fixture.next(2).Vi, -1.2);
}

TEST(PairContacts, HugeVelocitiesCutToTheLowestWholeNumber) {
  struct Huge {
    double partner_vi;  // the second particle's Vi; the first's is 1e10, and ex = 1
    double vi;          // the first particle's next Vi
  };
  const Huge cases[] = {
      // Vx = cut(1e10) = -2^31, Vx1 = cut(-1.2) = -1: 1e10 + 2^31 - 1.
      {-1.2, 12147483647.0},
      // Vx1 = cut(NaN) = -2^31 as well: the two cancel.
      {kNaN, 1e10},
  };
  for (const Huge& c : cases) {
    SCOPED_TRACE(c.partner_vi);
    Particles fixture;
    fixture.Put(0, {51.5, 5, 5, 1e10, 0, 0});
    fixture.Put(1, {50, 5, 5, c.partner_vi, 0, 0});
    HitThePoint();
    EXPECT_EQ(fixture.next(0).Vi, c.vi);
  }
}

// The rule as a plain double loop over every pair, j from i, in ascending order, each
// pair within reach exchanged as written here, apart from the program's own Exchange, so
// that a fault in either shows; the program looks only for the pairs that decide the next
// state, exchanges a particle with itself in its shortened form, and must end with the
// same next state.
void EveryPairInOrder() {
  for (std::int32_t i = 0; i < N; ++i) {
    const Point& pi = Points[i];
    for (std::int32_t j = i; j < N; ++j) {
      const Point& pj = Points[j];
      const double dx = pi.x - pj.x;
      const double dy = pi.y - pj.y;
      const double dz = pi.z - pj.z;
      if (!(std::sqrt((dx * dx + dy * dy) + dz * dz) <= 2 * R)) continue;
      const std::int32_t ex = Cut(dx), ey = Cut(dy), ez = Cut(dz);
      const std::int32_t Vx = Cut(pi.Vi * ex), Vy = Cut(pi.Vj * ey), Vz = Cut(pi.Vk * ez);
      const std::int32_t Vx1 = Cut(pj.Vi * ex), Vy1 = Cut(pj.Vj * ey), Vz1 = Cut(pj.Vk * ez);
      PointsTemp[i].Vi = pi.Vi - Vx + Vx1;
      PointsTemp[i].Vj = pi.Vj - Vy + Vy1;
      PointsTemp[i].Vk = pi.Vk - Vz + Vz1;
      PointsTemp[j].Vi = pj.Vi + Vx - Vx1;
      PointsTemp[j].Vj = pj.Vj + Vy - Vy1;
      PointsTemp[j].Vk = pj.Vk + Vz - Vz1;
    }
  }
}

// Runs HitThePoint and the plain loop on the same state and compares every bit of the
// two next states, NaN payloads and signs of zero included.
void ExpectSameAsEveryPair(const std::array<Point, N>& current, const std::array<Point, N>& next) {
  std::array<Point, N> now = current;
  std::array<Point, N> fast = next;
  std::array<Point, N> plain = next;
  Points = now.data();
  PointsTemp = fast.data();
  HitThePoint();
  PointsTemp = plain.data();
  EveryPairInOrder();
  for (std::size_t i = 0; i < now.size(); ++i) {
    SCOPED_TRACE(i);
    for (double Point::*field :
         {&Point::x, &Point::y, &Point::z, &Point::Vi, &Point::Vj, &Point::Vk}) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fast[i].*field),
                std::bit_cast<std::uint64_t>(plain[i].*field));
    }
  }
  // The arrays are this function's own: the state must not be left pointing at them.
  Points = nullptr;
  PointsTemp = nullptr;
}

TEST(PairContacts, FindsTheSamePairsAsTheLoopOverEveryPair) {
  std::mt19937 engine(20260101);
  std::uniform_real_distribution<double> along(-3, 103);
  std::uniform_real_distribution<double> across(-3, 13);
  std::uniform_real_distribution<double> speed(-30, 30);
  std::uniform_int_distribution<std::size_t> pick(0, N - 1);
  const double odd[] = {kNaN, -kNaN, kInf, -kInf, 0.0, -0.0, 6.0, -6.0, 1e300, -1e-300};
  std::uniform_int_distribution<std::size_t> pick_odd(0, std::size(odd) - 1);
  double Point::*const fields[] = {&Point::x,  &Point::y,  &Point::z,
                                   &Point::Vi, &Point::Vj, &Point::Vk};
  std::uniform_int_distribution<std::size_t> pick_field(0, std::size(fields) - 1);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::array<Point, N> current{};
    std::array<Point, N> next{};
    for (Point& q : current) {
      q = {along(engine), across(engine), across(engine),
           speed(engine), speed(engine),  speed(engine)};
    }
    // Particles on the same x, exactly two radii apart along x, in tight clusters, and
    // odd values in any field.
    for (int k = 0; k < round % 60; ++k) {
      Point& q = current[pick(engine)];
      const Point other = current[pick(engine)];
      switch (k % 4) {
        case 0:
          q = {other.x, other.y + 1, other.z - 2, q.Vi, q.Vj, q.Vk};
          break;
        case 1:
          q = {other.x + 6, other.y, other.z, q.Vi, q.Vj, q.Vk};
          break;
        case 2:
          q = {other.x + 0.5, other.y - 0.5, other.z, q.Vi, q.Vj, q.Vk};
          break;
        default:
          q.*fields[pick_field(engine)] = odd[pick_odd(engine)];
      }
    }
    for (Point& q : next) {
      q = {speed(engine), speed(engine), speed(engine),
           speed(engine), speed(engine), speed(engine)};
    }
    ExpectSameAsEveryPair(current, next);
  }
}

// Particles spread far along one axis and crowded along the other two, with pairs in
// reach here and there: the search must turn to the spread axis, and still find exactly
// the pairs the plain loop finds, along whichever axis it is ordering them.
TEST(PairContacts, TurnsToTheAxisTheParticlesSpreadAlong) {
  std::mt19937 engine(7);
  std::uniform_real_distribution<double> spread(-1000, 1000);
  std::uniform_real_distribution<double> crowded(0, 12);
  std::uniform_real_distribution<double> speed(-30, 30);
  std::uniform_int_distribution<std::size_t> pick(0, N - 1);
  double Point::*const axes[] = {&Point::x, &Point::y, &Point::z};
  for (const std::size_t axis : {std::size_t{2}, std::size_t{1}, std::size_t{0}}) {
    SCOPED_TRACE(axis);
    // Two reviews of the axis at least, whenever in its cycle the search is.
    for (int round = 0; round < 130; ++round) {
      std::array<Point, N> current{};
      std::array<Point, N> next{};
      for (Point& q : current) {
        q = {crowded(engine), crowded(engine), crowded(engine),
             speed(engine),   speed(engine),   speed(engine)};
        q.*axes[axis] = spread(engine);
      }
      for (int k = 0; k < 10; ++k) {  // pairs placed within reach
        Point& q = current[pick(engine)];
        const Point& other = current[pick(engine)];
        q.x = other.x + 1;
        q.y = other.y - 2;
        q.z = other.z + 3;
      }
      for (Point& q : next) q = {0, 0, 0, speed(engine), speed(engine), speed(engine)};
      ExpectSameAsEveryPair(current, next);
    }
    EXPECT_EQ(PairSearchAxis(), axis);
  }
}

TEST(PairContacts, FollowsTheLoopOverEveryPairThroughARun) {
  // A drawn state stepped on: the dense first steps, then particles leaving the box, and
  // an order along x that changes from step to step.
  std::array<Point, N> current{};
  std::array<Point, N> next{};
  DrawPoints(1767225600, current.data());
  next = current;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    Points = current.data();
    PointsTemp = next.data();
    Walls();
    ExpectSameAsEveryPair(current, next);
    Points = current.data();
    PointsTemp = next.data();
    HitThePoint();
    Place();
    std::swap(current, next);
    F = 0;
  }
  Points = nullptr;
  PointsTemp = nullptr;
}

TEST(Truncation, CutsTowardZeroAndSendsTheRestToTheLowestValue) {
  struct CutCase {
    double v;
    std::int32_t expected;
  };
  const CutCase cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.999, 0},
      {-0.999, 0},
      {5.9, 5},
      {-5.9, -5},
      {2147483647.0, INT32_MAX},
      {2147483647.9, INT32_MAX},
      {2147483648.0, INT32_MIN},
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {1e300, INT32_MIN},
      {-1e300, INT32_MIN},
      {kInf, INT32_MIN},
      {-kInf, INT32_MIN},
      {kNaN, INT32_MIN},
      {-kNaN, INT32_MIN},
      {std::numeric_limits<double>::denorm_min(), 0},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(Cut(c.v), c.expected) << c.v;
  }
}

TEST(FreeFlight, MovesByTheCurrentVelocityAndLeavesVelocitiesAlone) {
  Particles fixture;
  fixture.Put(0, {10, 5, 5, 0, 0, 0});
  fixture.Put(1, {-20, 5, 5, -3, 0.5, 2});  // already outside: no clamping or wrapping
  fixture.next(1).Vi = 42;                  // as if the pair contacts had written it
  Place();
  EXPECT_EQ(fixture.next(0).x, 10);
  EXPECT_EQ(fixture.next(0).y, 5);
  EXPECT_EQ(fixture.next(1).x, -23);
  EXPECT_EQ(fixture.next(1).y, 5.5);
  EXPECT_EQ(fixture.next(1).z, 7);
  EXPECT_EQ(fixture.next(1).Vi, 42);
  EXPECT_EQ(fixture.current(1).x, -20);
}

TEST(FreeFlight, UsesTheVelocityTheWallsReversedThisStep) {
  Particles fixture;
  fixture.Put(0, {2, 5, 5, -5, 0, 0});
  Phases();
  EXPECT_EQ(fixture.next(0).x, 7);
  EXPECT_EQ(fixture.next(0).Vi, 5);
}

TEST(KineticPressure, CountsEveryParticleIncludingTheFirst) {
  struct EnergyCase {
    const char* name;
    double first_speed;   // of particle 0, along x
    double others_speed;  // of particles 1 to 99, along y
    double expected;      // Eks * 16.62 / 249310.8, worked out by hand
    const char* text;
  };
  const EnergyCase cases[] = {
      {"all at rest", 0, 0, 0, "0\n"},
      // Eks = 100 * 0.005 = 0.5
      {"only particle 0 moves", 10, 0, 3.3331889352567159e-05, "3.33319e-005\n"},
      // Eks = 100 * 0.5 = 50
      {"all at speed 10", 10, 10, 0.0033331889352567158, "0.00333319\n"},
  };
  for (const EnergyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Particles fixture;
    for (int i = 0; i < N; ++i) fixture.Put(i, {50, 5, 5, 0, i == 0 ? 0 : c.others_speed, 0});
    fixture.current(0).Vi = c.first_speed;
    CapturedConsole console;
    Energy();
    EXPECT_DOUBLE_EQ(p, c.expected);
    EXPECT_EQ(console.Text(), c.text);
  }
}

TEST(KineticPressure, MultipliesBeforeDividingAndWritesTheLineEnd) {
  Particles fixture;
  fixture.Put(3, {50, 5, 5, 3, 4, 12});  // squares 9 + 16 + 144 = 169
  CapturedConsole console;
  Energy();
  // Eks = 169 * 0.005 = 0.845; times 16.62, then over 249310.8, each rounded.
  EXPECT_EQ(p, 0x1.d889abee74552p-15);
  // For this energy, folding the two constants into one factor changes the last bit.
  const double Eks = 0.845;
  EXPECT_NE(p, Eks * (kEnergyScale / kEnergyDivisor));
  EXPECT_EQ(console.Text(), "5.63309e-005\n");
}

// Step and Energy write the first report line together: the measured pressure and a
// space, then the kinetic pressure and the line end.
TEST(StepReport, MeasuredPressureOpensTheFirstLineAndTheKineticPressureEndsIt) {
  ScratchDir dir;
  SnapshotBlocks blocks;
  Particles fixture;
  fixture.Put(0, {1, 5, 5, -3, 4, 0});  // in the band at x = 0, speed 5
  CapturedConsole console;
  Step();
  // F = 5 * 0.02 = 0.1, times 10 over 4200; Eks = 25 * 0.005 = 0.125, times 16.62 over
  // 249310.8; and their difference.
  EXPECT_EQ(console.Text(), "0.000238095 8.33297e-006\n 0.000229762\n");
}

}  // namespace
}  // namespace gas
