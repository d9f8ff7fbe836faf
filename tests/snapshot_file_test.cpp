#include "native/snapshot_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "native/cut_back.h"
#include "scratch_dir.h"

namespace gas {
namespace {

using native::Leftover;
using testing::ReadFile;
using testing::ScratchDir;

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
    EXPECT_EQ(native::CutBack(fd, 3, 3), c.left);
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
    const native::TornTail torn{3, 6, unseen ? 0 : info.st_dev, unseen ? 0 : info.st_ino};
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
    EXPECT_TRUE(native::TryCutBackAgain(fd, torn));
    ::close(fd);
    EXPECT_EQ(ReadFile("out.txt"), c.after);
  }
}

// A FIFO as result.txt: a block finds no reader and is lost at once, without waiting for
// one; once a reader is there, the next block goes to it whole.
TEST(SnapshotFile, LosesABlockToAFifoWithoutReaderAndWritesTheNextToItsReader) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo("result.txt", 0666), 0);
  native::SnapshotFile file;
  native::StartSnapshotFile(file);
  native::AppendSnapshotBlock(file, "lost\n\n");
  EXPECT_EQ(file.tally.lost, 1);
  const int reader = ::open("result.txt", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  native::AppendSnapshotBlock(file, "block\n\n");
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "block\n\n");
  EXPECT_EQ(file.tally.blocks, 2);
  EXPECT_EQ(file.tally.lost, 1);
  ::close(reader);
}

// Blocks in a FIFO count as written only once its reader has taken their bytes: what a
// reader leaves unread when it goes, or what waited in a pipe that every reader and
// writer left, is counted as lost, and nothing the reader got is.
TEST(SnapshotFile, CountsAsLostTheBlocksAFifosReaderLeftUnread) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "append", "read" (one block's bytes), "close", "open"
    std::int64_t lost;               // of the blocks appended
    std::int64_t lost_unmarked;      // the same where the run cannot mark its pipe
    std::string got;                 // what the readers read
  };
  const Case cases[] = {
      {"reader leaves after one block",
       {"append", "append", "append", "read", "append", "close", "append"},
       4,
       5,
       "b1\n\n"},
      {"a new reader after the pipe was left",
       {"append", "append", "close", "open", "append", "read"},
       2,
       2,
       "b3\n\n"},
      {"reader takes everything",
       {"append", "read", "append", "read", "append", "read"},
       0,
       0,
       "b1\n\nb2\n\nb3\n\n"},
  };
  const char* const kBlocks[] = {"b1\n\n", "b2\n\n", "b3\n\n", "b4\n\n", "b5\n\n", "b6\n\n"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_EQ(::mkfifo("result.txt", 0666), 0);
    int reader = ::open("result.txt", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int first_size = ::fcntl(reader, F_GETPIPE_SZ);
    native::SnapshotFile file;
    native::StartSnapshotFile(file);
    std::deque<std::string> waiting;  // blocks in the pipe, not read yet
    std::string got;
    bool marked = false;  // the run gave the pipe a size of its own, to know it again
    for (const std::string& step : c.steps) {
      if (step == "append") {
        const std::string block = kBlocks[file.tally.blocks];
        native::AppendSnapshotBlock(file, block);
        if (reader >= 0) waiting.push_back(block);
        if (reader >= 0 && ::fcntl(reader, F_GETPIPE_SZ) != first_size) marked = true;
      } else if (step == "read") {
        ASSERT_FALSE(waiting.empty());
        std::string bytes(waiting.front().size(), '\0');
        ASSERT_EQ(::read(reader, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        got += bytes;
        waiting.pop_front();
      } else if (step == "close") {
        ::close(reader);
        reader = -1;
        waiting.clear();  // the pipe goes with its last reader and writer
      } else {
        reader = ::open("result.txt", O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
      }
    }
    if (reader >= 0) ::close(reader);
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(file.tally.lost, marked ? c.lost : c.lost_unmarked);
  }
}

// A device that takes nothing: every block is lost and counted, nothing else happens.
TEST(SnapshotFile, CountsEveryBlockLostToAFullDevice) {
  ScratchDir dir;
  std::filesystem::create_symlink("/dev/full", "result.txt");
  native::SnapshotFile file;
  native::StartSnapshotFile(file);
  native::AppendSnapshotBlock(file, "one\n\n");
  native::AppendSnapshotBlock(file, "two\n\n");
  EXPECT_EQ(file.tally.blocks, 2);
  EXPECT_EQ(file.tally.lost, 2);
}

}  // namespace
}  // namespace gas
