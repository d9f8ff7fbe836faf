#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <limits>
#include <string>

#include "gas/state.h"
#include "scratch_dir.h"
#include "text/block_file.h"
#include "text/block_text.h"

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

TEST(WholeBlockAppend, AppendsAfterWhatIsThere) {
  ScratchDir dir;
  bool torn = true;
  EXPECT_EQ(text::AppendWhole("out.txt", "one\n", torn), 0);
  EXPECT_EQ(text::AppendWhole("out.txt", "two\n", torn), 0);
  EXPECT_FALSE(torn);
  EXPECT_EQ(ReadFile("out.txt"), "one\ntwo\n");
}

TEST(WholeBlockAppend, ReportsTheReasonWhenTheFileCannotBeWritten) {
  ScratchDir dir;
  std::filesystem::create_directory("a directory");
  bool torn = false;
  EXPECT_EQ(text::AppendWhole("a directory", "x", torn), EISDIR);
  EXPECT_EQ(text::AppendWhole("/dev/full", "x", torn), ENOSPC);
  EXPECT_FALSE(torn);
}

TEST(WholeBlockAppend, CutsATornBlockBackAtTheFileSizeLimit) {
  ScratchDir dir;
  bool torn = false;
  ASSERT_EQ(text::AppendWhole("out.txt", std::string(100, 'a'), torn), 0);
  // The limit applies to the whole process, so the write runs in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{150, 150};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool child_torn = false;
    const int error = text::AppendWhole("out.txt", std::string(8000, 'b'), child_torn);
    ::_exit(error == EFBIG && !child_torn ? 0 : 1);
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
