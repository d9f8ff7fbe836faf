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
#include "native/snapshot_file.h"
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
  EXPECT_EQ(format::BlockText(particles, 2),
            "100 10 1 -10 0.5 3.25 \n"
            "1e+006 5e-005 -0 nan inf -inf \n"
            "\n");
}

TEST(BlockText, LongestNumbersFitTheBuffer) {
  std::array<Point, N> particles{};
  const double widest = -2.2250738585072014e-308;  // "-2.22507e-308"
  particles.fill(Point{widest, widest, widest, widest, widest, widest});
  const std::string_view block = format::BlockText(particles.data(), N);
  EXPECT_EQ(block.size(), 100 * (6 * 14 + 1) + 1);
  EXPECT_LE(block.size(), format::kMaxBlockText);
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
    ASSERT_EQ(format::BlockText(particles.data(), 2), expected) << "block " << k;
  }
}

// The blocks go in through the append that gas itself uses, one after the other, each
// after the last: the run keeps the file's length, so a length not kept would make the
// second block look like another program's write and stop the third.
TEST(SnapshotFile, AppendsEachBlockAfterTheLast) {
  ScratchDir dir;
  native::SnapshotFile file;
  native::StartSnapshotFile(file);
  for (const char* block : {"one\n\n", "two\n\n", "three\n\n"}) {
    native::AppendSnapshotBlock(file, block);
  }
  EXPECT_EQ(ReadFile("result.txt"), "one\n\ntwo\n\nthree\n\n");
  EXPECT_EQ(file.tally.blocks, 3);
  EXPECT_EQ(file.tally.lost, 0);
  EXPECT_FALSE(native::FinishSnapshotFile(file));
}

// A write stopped short by the file size limit is cut back to the blocks before it, and
// the next block, once the limit is lifted, goes in right after them.
TEST(SnapshotFile, CutsATornBlockBackAndAppendsTheNextAfterIt) {
  ScratchDir dir;
  // The limit applies to the whole process, so the run's appends happen in a child, whose
  // exit status says which check failed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    native::SnapshotFile file;
    native::StartSnapshotFile(file);
    native::AppendSnapshotBlock(file, std::string(100, 'a'));
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{150, limit.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(2);
    native::AppendSnapshotBlock(file, std::string(8000, 'b'));
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    native::AppendSnapshotBlock(file, std::string(10, 'c'));
    if (file.tally.blocks != 3 || file.tally.lost != 1) ::_exit(3);
    ::_exit(native::FinishSnapshotFile(file) ? 4 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: limit not set, 3: wrong tally, 4: called disturbed";
  EXPECT_EQ(ReadFile("result.txt"), std::string(100, 'a') + std::string(10, 'c'));
}

TEST(SnapshotFile, CountsLostBlocksAndAppendsAgainOnceWritable) {
  ScratchDir dir;
  native::SnapshotFile file;
  const Point particle[] = {{1, 2, 3, 4, 5, 6}};
  native::StartSnapshotFile(file);
  native::AppendSnapshotBlock(file, format::BlockText(particle, 1));
  std::filesystem::remove("result.txt");
  std::filesystem::create_directory("result.txt");  // unwritable even for root
  native::AppendSnapshotBlock(file, format::BlockText(particle, 1));
  native::AppendSnapshotBlock(file, format::BlockText(particle, 1));
  std::filesystem::remove("result.txt");
  native::AppendSnapshotBlock(file, format::BlockText(particle, 1));
  EXPECT_EQ(file.tally.blocks, 4);
  EXPECT_EQ(file.tally.lost, 2);
  EXPECT_EQ(ReadFile("result.txt"), "1 2 3 4 5 6 \n\n");
}

}  // namespace
}  // namespace gas
