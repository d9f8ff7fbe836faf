#include "native/snapshot_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "native/cut_back.h"
#include "scratch_dir.h"

namespace gas {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using text::Leftover;

// A failed write of "new" after "old" is undone only while the file still ends where the
// write left it; what another process did to the file in between is left alone.
TEST(CutBack, UndoesOnlyWhatTheFailedWriteLeft) {
  struct Case {
    const char* name;
    const char* meanwhile;  // done to the file by name after the write
    Leftover left;
    std::string after;
  };
  const Case cases[] = {
      {"untouched", "", Leftover::kNothing, "old"},
      {"emptied", "empty", Leftover::kChanged, ""},
      {"emptied and written", "empty+write", Leftover::kChanged, "other"},
      {"written after", "write", Leftover::kChanged, "oldnewother"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const int fd = ::open("out.txt", O_WRONLY | O_APPEND | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old", 3), 3);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    const std::string meanwhile = c.meanwhile;
    if (meanwhile.find("empty") != std::string::npos) {
      ASSERT_EQ(::truncate("out.txt", 0), 0);
    }
    if (meanwhile.find("write") != std::string::npos) {
      const int other = ::open("out.txt", O_WRONLY | O_APPEND);
      ASSERT_EQ(::write(other, "other", 5), 5);
      ::close(other);
    }
    EXPECT_EQ(text::CutBack(fd, 3, 3), c.left);
    ::close(fd);
    EXPECT_EQ(ReadFile("out.txt"), c.after) << "never grown, never cut below what it held";
  }
}

// A torn tail that could not be cut is cut by a later try, but only while the file is
// still the one it was left in and still ends where the failed write left it.
TEST(CutBack, TriesAgainOnlyOnTheTailItLeft) {
  struct Case {
    const char* name;
    const char* meanwhile;  // done to the file by name after the failed cut
    std::string after;
  };
  const Case cases[] = {
      {"untouched", "", "old"},
      {"emptied", "empty", ""},
      {"written after", "write", "oldnewother"},
      {"replaced", "replace", "other"},
      // A tail left where the file could not be seen is taken to be in the file open on fd.
      {"left unseen, untouched", "unseen", "old"},
      {"left unseen, written after", "unseen+write", "oldnewother"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    int fd = ::open("out.txt", O_WRONLY | O_APPEND | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "oldnew", 6), 6);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    const std::string meanwhile = c.meanwhile;
    const bool unseen = meanwhile.find("unseen") != std::string::npos;
    const text::TornTail torn{3, 6, unseen ? 0 : info.st_dev, unseen ? 0 : info.st_ino};
    ::close(fd);
    if (meanwhile == "empty") {
      ASSERT_EQ(::truncate("out.txt", 0), 0);
    }
    if (meanwhile == "replace") {
      ASSERT_EQ(::rename("out.txt", "kept.txt"), 0);  // keeps the inode from being reused
    }
    if (meanwhile == "write" || meanwhile == "replace" || meanwhile == "unseen+write") {
      const int other = ::open("out.txt", O_WRONLY | O_APPEND | O_CREAT, 0666);
      ASSERT_EQ(::write(other, "other", 5), 5);
      ::close(other);
    }
    fd = ::open("out.txt", O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(text::TryCutBackAgain(fd, torn));
    ::close(fd);
    EXPECT_EQ(ReadFile("out.txt"), c.after);
  }
}

// A FIFO as result.txt: a block finds no reader and is lost at once, without waiting for
// one; once a reader is there, the next block goes to it whole.
TEST(SnapshotFile, LosesABlockToAFifoWithoutReaderAndWritesTheNextToItsReader) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo("result.txt", 0666), 0);
  text::SnapshotFile file;
  text::StartSnapshotFile(file);
  text::AppendSnapshotBlock(file, "lost\n\n");
  EXPECT_EQ(file.tally.lost, 1);
  const int reader = ::open("result.txt", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  text::AppendSnapshotBlock(file, "block\n\n");
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "block\n\n");
  EXPECT_EQ(file.tally.blocks, 2);
  EXPECT_EQ(file.tally.lost, 1);
  ::close(reader);
}

// A device that takes nothing: every block is lost and counted, nothing else happens.
TEST(SnapshotFile, CountsEveryBlockLostToAFullDevice) {
  ScratchDir dir;
  std::filesystem::create_symlink("/dev/full", "result.txt");
  text::SnapshotFile file;
  text::StartSnapshotFile(file);
  text::AppendSnapshotBlock(file, "one\n\n");
  text::AppendSnapshotBlock(file, "two\n\n");
  EXPECT_EQ(file.tally.blocks, 2);
  EXPECT_EQ(file.tally.lost, 2);
}

}  // namespace
}  // namespace gas
