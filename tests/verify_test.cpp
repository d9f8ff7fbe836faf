#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gas/initial_draw.h"
#include "verify/draw_texts.h"
#include "verify/mt_constants.h"
#include "verify/scan_kernel.h"
#include "verify/search.h"
#include "verify/seed_scan.h"
#include "verify/shortcut.h"

namespace gas::verify {
namespace {

// Seeds at the ends of the range and at the bit boundaries, then many at random.
std::vector<std::uint32_t> TrialSeeds(int random) {
  std::vector<std::uint32_t> seeds = {
      0u, 1u, 2u, 5489u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu, 1767225600u};
  std::mt19937 pick(20261225u);
  for (int i = 0; i < random; ++i) seeds.push_back(pick());
  return seeds;
}

TEST(Shortcut, GivesEveryOutputItServesAsTheGeneratorDoes) {
  for (std::uint32_t seed : TrialSeeds(3000)) {
    std::mt19937 generator(seed);
    for (int k = 0; k < kShortcutOutputs; ++k) {
      ASSERT_EQ(ShortcutOutput(seed, k), generator()) << "seed " << seed << ", output " << k;
    }
  }
}

TEST(Shortcut, GivesTheProgramsOwnDraws) {
  for (std::uint32_t seed : TrialSeeds(200)) {
    Draw draw(seed);
    for (int k = 0; k < kShortcutOutputs; ++k) {
      ASSERT_EQ(ShortcutDraw(seed, k), draw.Next()) << "seed " << seed << ", output " << k;
    }
  }
}

// Anchors taken from the draws of chosen seeds, so that a range holds some hits for certain
// besides the ones that come by chance.
Anchors AnchorsFrom(std::initializer_list<std::pair<std::uint32_t, int>> seed_and_output) {
  Anchors anchors;
  for (auto [seed, k] : seed_and_output) {
    anchors.output[anchors.count] = static_cast<std::uint32_t>(k);
    anchors.draw[anchors.count] = static_cast<std::uint32_t>(ShortcutDraw(seed, k));
    ++anchors.count;
  }
  return anchors;
}

struct ScanCase {
  const char* what;
  std::uint32_t first;
  std::uint64_t count;
  Anchors anchors;
};

std::vector<ScanCase> ScanCases() {
  return {
      {"three spread anchors", 1000, 20000, AnchorsFrom({{1005, 0}, {1777, 54}, {20999, 108}})},
      {"across the top of the range", 0xffffd000u, 24000,
       AnchorsFrom({{0xffffffffu, 0}, {0u, 108}, {5u, 226}})},
      {"neighbouring outputs share words", 77, 9001, AnchorsFrom({{80, 0}, {81, 1}, {9000, 2}})},
      {"one anchor, a part group", 4096, 1037, AnchorsFrom({{5000, 226}})},
      {"two anchors, one seed", 123456789, 1, AnchorsFrom({{123456789, 3}, {1, 200}})},
      {"no seeds", 42, 0, AnchorsFrom({{42, 0}})},
  };
}

class Kernel : public ::testing::TestWithParam<std::string> {};

TEST_P(Kernel, FindsTheSeedsTheScalarScanFinds) {
  const std::vector<verify::Kernel> kernels = Kernels();
  const auto it = std::find_if(kernels.begin(), kernels.end(),
                               [&](const verify::Kernel& k) { return k.name == GetParam(); });
  if (it == kernels.end()) GTEST_SKIP() << GetParam() << " is not built for this processor";
  if (!it->usable) GTEST_SKIP() << "this processor lacks " << GetParam();
  for (const ScanCase& c : ScanCases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> expected(c.count + 1);
    std::vector<std::uint32_t> found(c.count + 1);
    const std::uint64_t n =
        ScanScalar(c.first, c.count, c.anchors, expected.data(), expected.size());
    expected.resize(n);
    ASSERT_EQ(it->scan(c.first, c.count, c.anchors, found.data(), found.size()), n);
    found.resize(n);
    EXPECT_EQ(found, expected);
    if (c.count > 1000) {
      EXPECT_GE(n, static_cast<std::uint64_t>(c.anchors.count));
    }
    // A buffer too small for them all is filled with the first and the count still told.
    if (n >= 2) {
      std::vector<std::uint32_t> few(1);
      EXPECT_EQ(it->scan(c.first, c.count, c.anchors, few.data(), few.size()), n);
      EXPECT_EQ(few[0], expected[0]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBuiltKernel, Kernel,
                         ::testing::Values("portable", "sse4.1", "avx2", "avx512f"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
                           return name;
                         });

TEST(DrawTexts, EveryDrawComesBackFromItsText) {
  for (int f = 0; f < kFields; ++f) {
    for (std::int32_t r = 0; r < kDrawCount; ++r) {
      const Reading reading = ReadDraw(f, DrawText(f, r));
      ASSERT_EQ(reading.kind, Reading::Kind::kDraw) << FieldName(f) << " " << r;
      ASSERT_EQ(reading.r, r) << FieldName(f);
    }
  }
}

TEST(DrawTexts, TellsOtherTextsOfADrawFromNumbersThatAreNone) {
  struct TextCase {
    int field;
    const char* text;
    Reading::Kind kind;
    std::int32_t r;
  };
  const TextCase cases[] = {
      {0, "1", Reading::Kind::kDraw, 0},
      {0, "100", Reading::Kind::kDraw, 32767},
      {3, "-10", Reading::Kind::kDraw, 0},
      {0, "1.0000000", Reading::Kind::kOtherText, 0},   // more digits
      {3, "1e+01", Reading::Kind::kOtherText, 32767},   // another exponent form
      {1, "1.00027466", Reading::Kind::kOtherText, 1},  // %.9g of draw 1
      {0, "0.5", Reading::Kind::kNotDraw, -1},          // below the span
      {1, "50", Reading::Kind::kNotDraw, -1},           // an x, not a y
      {0, "", Reading::Kind::kNotDraw, -1},
      {3, "nan", Reading::Kind::kNotDraw, -1},
      {0, "1 ", Reading::Kind::kNotDraw, -1},  // not the whole text a number
      // Another text is read as std::from_chars reads a decimal: a point with digits on
      // either side of it, an exponent with digits, no plus, no space, no hex, in range.
      {0, "1.", Reading::Kind::kOtherText, 0},
      {0, ".1e1", Reading::Kind::kOtherText, 0},
      {0, "1.e0", Reading::Kind::kOtherText, 0},
      {3, "-1.0E1", Reading::Kind::kOtherText, 0},
      {0, "+1", Reading::Kind::kNotDraw, -1},
      {0, " 1", Reading::Kind::kNotDraw, -1},
      {0, ".", Reading::Kind::kNotDraw, -1},
      {0, "-", Reading::Kind::kNotDraw, -1},
      {0, "1e", Reading::Kind::kNotDraw, -1},
      {0, "1e+", Reading::Kind::kNotDraw, -1},
      {0, "0x1p0", Reading::Kind::kNotDraw, -1},
      {0, "1e99999", Reading::Kind::kNotDraw, -1},
      {0, "1e-99999", Reading::Kind::kNotDraw, -1},
      {0, "inf", Reading::Kind::kNotDraw, -1},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Reading reading = ReadDraw(c.field, c.text);
    EXPECT_EQ(reading.kind, c.kind);
    if (c.kind != Reading::Kind::kNotDraw) {
      EXPECT_EQ(reading.r, c.r);
    }
  }
  // Neighbouring draws of y are 0.000275 apart, so a text in between is no draw's.
  EXPECT_EQ(ReadDraw(1, "1.00014").kind, Reading::Kind::kNotDraw);
}

TEST(NearestSecond, TakesTheSecondWithTheSeedNearestTheTime) {
  struct SecondCase {
    std::uint32_t seed;
    std::int64_t near;
    std::int64_t second;
  };
  const SecondCase cases[] = {
      {1767225600u, 1767225605, 1767225600},
      {1767225600u, 1767225600 + 25LL * 365 * 86400, 1767225600},
      {1767225600u, 1767225600 + 5000000000LL, 1767225600 + 4294967296LL},
      {0xffffffffu, 0, -1},
      {0u, -1, 0},
      {0u, 0x7fffffffLL, 0},
      {0u, 0x80000001LL, 4294967296LL},
  };
  for (const SecondCase& c : cases) {
    EXPECT_EQ(NearestSecond(c.seed, c.near), c.second) << c.seed << " near " << c.near;
  }
}

// The draws a block of the given particles would hold for the seed.
KnownDraws DrawsOf(std::uint32_t seed, int particles) {
  KnownDraws draws;
  Draw draw(seed);
  for (int i = 0; i < particles * kFields; ++i) {
    draws.r[static_cast<std::size_t>(i)] = draw.Next();
    ++draws.known;
  }
  return draws;
}

TEST(FindSeed, FindsTheSeedThroughEditsOfTwoAnchorsAndInEachWindow) {
  const std::uint32_t seed = 1767225600u;
  KnownDraws edited = DrawsOf(seed, 100);
  // The first two anchors changed to other draws: the third still finds the seed.
  edited.r[0] = (edited.r[0] + 1) % kDrawCount;
  edited.r[54] = (edited.r[54] + 7) % kDrawCount;
  struct WindowCase {
    std::int64_t mtime;
    int window;
  };
  const WindowCase cases[] = {{1767225600 + 3600, 0}, {1767225600 - 200LL * 86400, 1}};
  for (const WindowCase& c : cases) {
    SearchOptions options;
    options.mtime = c.mtime;
    options.threads = 3;
    options.scan = FastestKernel().scan;
    const SearchResult found = FindSeed(edited, options);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.seed, seed);
    EXPECT_EQ(found.agreement, kDraws - 2);
    EXPECT_EQ(found.window, c.window);
  }
}

TEST(FindSeed, TakesNoSeedThatAgreesOnlyByChance) {
  // A seed that draws the first anchor agrees with the rest one time in 32,768.
  KnownDraws few = DrawsOf(99u, 2);
  for (int i = 1; i < 12; ++i)
    few.r[static_cast<std::size_t>(i)] = (few.r[static_cast<std::size_t>(i)] + 1) % kDrawCount;
  EXPECT_FALSE(Accepts(few, Agreement(few, 99u)));
  const KnownDraws whole = DrawsOf(99u, 2);
  EXPECT_TRUE(Accepts(whole, Agreement(whole, 99u)));
}

// The first count lines of the block of run's draws, the particles over again past 100.
std::vector<LineDraws> LinesOf(const KnownDraws& run, std::size_t count) {
  std::vector<LineDraws> lines(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::copy_n(run.r.begin() + static_cast<long>((i % 100) * kFields), kFields, lines[i].begin());
  }
  return lines;
}

// A block read from its lines, as gas-verify reads a file: r from the lines in place.
KnownDraws FromLines(const std::vector<LineDraws>& lines) {
  KnownDraws draws;
  draws.lines = lines;
  draws.whole = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (int f = 0; f < kFields; ++f) {
      const std::int32_t r = lines[i][static_cast<std::size_t>(f)];
      if (r < 0) continue;
      ++draws.lines_known;
      if (i < kDraws / kFields) {
        draws.r[i * kFields + static_cast<std::size_t>(f)] = r;
        ++draws.known;
      }
    }
  }
  return draws;
}

TEST(FindSeed, FindsTheSeedOfABlockWhoseLinesAreOutOfPlace) {
  const std::uint32_t seed = 1767225600u;
  const std::vector<LineDraws> lines = LinesOf(DrawsOf(seed, 100), 100);
  LineDraws stranger;
  stranger.fill(-1);
  stranger[0] = 0;  // "1", the x of draw 0
  auto without = [&](std::size_t at, long n) {
    std::vector<LineDraws> v = lines;
    v.erase(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at) + n);
    return v;
  };
  auto with = [&](std::size_t at, const LineDraws& line) {
    std::vector<LineDraws> v = lines;
    v.insert(v.begin() + static_cast<long>(at), line);
    return v;
  };
  struct EditCase {
    const char* what;
    std::vector<LineDraws> lines;
  };
  const EditCase cases[] = {
      {"the first line deleted", without(0, 1)},
      {"the first two lines deleted", without(0, 2)},
      {"a line inserted at the top", with(0, stranger)},
      {"a line inserted before particle 30", with(30, stranger)},
      {"the first line repeated", with(1, lines[0])},
  };
  for (const EditCase& c : cases) {
    const KnownDraws edited = FromLines(c.lines);
    SearchOptions options;
    options.mtime = seed + 3600;
    options.threads = 3;
    options.scan = FastestKernel().scan;
    const SearchResult found = FindSeed(edited, options);
    ASSERT_TRUE(found.found) << c.what;
    EXPECT_EQ(found.seed, seed) << c.what;
    EXPECT_EQ(found.window, 0) << c.what;
    // Another seed's draws do not line up with the block.
    EXPECT_FALSE(Accepts(edited, Agreement(edited, seed + 1))) << c.what;
  }
}

TEST(Readings, AddsTheShiftedBlockOnlyForAWholeBlockOfOneOrTwoLinesTooManyOrTooFew) {
  const std::vector<LineDraws> lines = LinesOf(DrawsOf(7u, 100), 102);
  struct ReadingCase {
    std::size_t lines;
    bool whole;
    int shift;  // of the second reading; 0: none
  };
  const ReadingCase cases[] = {
      {100, true, 0}, {99, true, 1},  {98, true, 2},   {101, true, -1}, {102, true, -2},
      {97, true, 0},  {99, false, 0}, {101, false, 0}, {0, true, 0},
  };
  for (const ReadingCase& c : cases) {
    KnownDraws draws = FromLines(
        std::vector<LineDraws>(lines.begin(), lines.begin() + static_cast<long>(c.lines)));
    draws.whole = c.whole;
    const std::vector<KnownDraws> readings = Readings(draws);
    const std::string what = std::to_string(c.lines) + (c.whole ? " lines, whole" : " lines, cut");
    ASSERT_EQ(readings.size(), c.shift == 0 ? 1u : 2u) << what;
    EXPECT_EQ(readings[0].r, draws.r) << what;
    EXPECT_EQ(readings[0].known, draws.known) << what;
    if (c.shift == 0) continue;
    const KnownDraws shifted = Shifted(draws, c.shift);
    EXPECT_EQ(readings[1].r, shifted.r) << what;
    EXPECT_EQ(readings[1].known, shifted.known) << what;
  }
}

TEST(Agreement, LinesUpLinesOutOfPlaceOnlyForASeedThatAgreesInPlace) {
  const std::uint32_t seed = 99u;
  std::vector<LineDraws> lines = LinesOf(DrawsOf(seed, 100), 100);
  // Particle 10's line repeated: 60 draws in place, 540 one line off.
  std::vector<LineDraws> twice = lines;
  twice.insert(twice.begin() + 10, lines[10]);
  const KnownDraws repeated = FromLines(twice);
  EXPECT_EQ(Agreement(repeated, seed), kDraws);
  EXPECT_TRUE(Accepts(repeated, Agreement(repeated, seed)));
  // The whole block one line off, as read in place: the lines are not lined up for a seed
  // that agrees with nothing in place (the search tries the block shifted instead).
  lines.erase(lines.begin());
  const KnownDraws off = FromLines(lines);
  EXPECT_LT(Agreement(off, seed), 3);
  EXPECT_EQ(Agreement(Shifted(off, 1), seed), kDraws - kFields);
}

}  // namespace
}  // namespace gas::verify
