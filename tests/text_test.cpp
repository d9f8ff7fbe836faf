#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <string>

#include "format/block_text.h"
#include "gas/state.h"
#include "native/block_file.h"
#include "number_text_reference.h"
#include "scratch_dir.h"

namespace gas {
namespace {

using testing::ReadFile;
using testing::ScratchDir;

TEST(BlockText, WritesSixNumbersEachFollowedByASpace) {
  const Point particles[] = {
      {100, 10, 1, -10, 0.5, 3.25},
      {1e6, 5e-5, -0.0, std::numeric_limits<double>::quiet_NaN(),
       std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()},
  };
  EXPECT_EQ(text::BlockText(particles, 2),
            "100 10 1 -10 0.5 3.25 \n"
            "1e+006 5e-005 -0 nan inf -inf \n"
            "\n");
}

TEST(BlockText, LongestNumbersFitTheBuffer) {
  std::array<Point, N> particles{};
  const double widest = -2.2250738585072014e-308;  // "-2.22507e-308"
  particles.fill(Point{widest, widest, widest, widest, widest, widest});
  const std::string_view block = text::BlockText(particles.data(), N);
  EXPECT_EQ(block.size(), 100 * (6 * 14 + 1) + 1);
  EXPECT_LE(block.size(), text::kMaxBlockText);
  EXPECT_EQ(block.substr(0, 15), "-2.22507e-308 -");
}

// Each place of a block remembers the text it wrote last; whatever the values before,
// every block must read as if each number were formatted afresh.
TEST(BlockText, EveryBlockReadsAsIfFormattedAfresh) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0, -0.0, 0.0, 1.5,      std::nextafter(1.5, 2.0),
                           1.5, -1.5, nan, -nan,     -2.2250738585072014e-308,
                           7.0, 7.0,  1e6, 999999.5, 0.0};
  for (std::size_t k = 0; k < std::size(values); ++k) {
    // Two particles whose six places cycle through the values at different offsets.
    std::array<Point, 2> particles{};
    std::string expected;
    for (std::size_t q = 0; q < particles.size(); ++q) {
      double* fields[] = {&particles[q].x,  &particles[q].y,  &particles[q].z,
                          &particles[q].Vi, &particles[q].Vj, &particles[q].Vk};
      for (std::size_t f = 0; f < 6; ++f) {
        const double v = values[(k + 3 * q + f) % std::size(values)];
        *fields[f] = v;
        expected += testing::ReferenceNumberText(v) + ' ';
      }
      expected += '\n';
    }
    expected += '\n';
    ASSERT_EQ(text::BlockText(particles.data(), 2), expected) << "block " << k;
  }
}

TEST(WholeBlockAppend, AppendsAfterWhatIsThere) {
  ScratchDir dir;
  const text::AppendResult one = text::AppendWhole("out.txt", "one\n");
  const text::AppendResult two = text::AppendWhole("out.txt", "two\n");
  EXPECT_EQ(one.error, 0);
  EXPECT_EQ(two.error, 0);
  EXPECT_EQ(two.left, text::Leftover::kNothing);
  EXPECT_EQ(ReadFile("out.txt"), "one\ntwo\n");
}

TEST(WholeBlockAppend, ReportsTheReasonWhenTheFileCannotBeWritten) {
  ScratchDir dir;
  std::filesystem::create_directory("a directory");
  EXPECT_EQ(text::AppendWhole("a directory", "x").error, EISDIR);
  const text::AppendResult full = text::AppendWhole("/dev/full", "x");
  EXPECT_EQ(full.error, ENOSPC);
  EXPECT_EQ(full.left, text::Leftover::kNothing);
}

TEST(WholeBlockAppend, CutsATornBlockBackAtTheFileSizeLimit) {
  ScratchDir dir;
  ASSERT_EQ(text::AppendWhole("out.txt", std::string(100, 'a')).error, 0);
  // The limit applies to the whole process, so the write runs in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{150, 150};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const text::AppendResult result = text::AppendWhole("out.txt", std::string(8000, 'b'));
    ::_exit(result.error == EFBIG && result.left == text::Leftover::kNothing ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile("out.txt"), std::string(100, 'a'));
}

TEST(SnapshotFile, CountsLostBlocksAndAppendsAgainOnceWritable) {
  ScratchDir dir;
  text::ResetSnapshotTally();
  const Point particle[] = {{1, 2, 3, 4, 5, 6}};
  text::StartSnapshotFile();
  text::AppendSnapshotBlock(text::BlockText(particle, 1));
  std::filesystem::remove("result.txt");
  std::filesystem::create_directory("result.txt");  // unwritable even for root
  text::AppendSnapshotBlock(text::BlockText(particle, 1));
  text::AppendSnapshotBlock(text::BlockText(particle, 1));
  std::filesystem::remove("result.txt");
  text::AppendSnapshotBlock(text::BlockText(particle, 1));
  EXPECT_EQ(text::SnapshotCounts().blocks, 4);
  EXPECT_EQ(text::SnapshotCounts().lost, 2);
  EXPECT_EQ(ReadFile("result.txt"), "1 2 3 4 5 6 \n\n");
}

}  // namespace
}  // namespace gas
