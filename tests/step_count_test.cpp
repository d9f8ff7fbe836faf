#include "native/step_count.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch_dir.h"

namespace gas::native {
namespace {

using Status = StepCount::Status;

TEST(StepCountReading, ReadsLikeAFormattedIntegerRead) {
  struct Case {
    std::string input;
    Status status;
    std::int32_t k;
  };
  const Case cases[] = {
      {"3\n", Status::kNumber, 3},
      {" \t\r\n\v\f 42", Status::kNumber, 42},
      {"+7", Status::kNumber, 7},
      {"-5\n", Status::kNumber, -5},
      {"-0", Status::kNumber, 0},
      {"0007", Status::kNumber, 7},
      {"3abc", Status::kNumber, 3},
      {"12 34", Status::kNumber, 12},
      {"5.9", Status::kNumber, 5},
      {"2147483647", Status::kNumber, 2147483647},
      {"2147483648", Status::kNumber, 2147483647},
      {"-2147483648", Status::kNumber, -2147483647 - 1},
      {"-2147483649", Status::kNumber, -2147483647 - 1},
      {"99999999999999999999999999999999", Status::kNumber, 2147483647},
      {"-99999999999999999999999999999999", Status::kNumber, -2147483647 - 1},
      {"abc", Status::kNotNumber, 0},
      {"  x12", Status::kNotNumber, 0},
      {"-", Status::kNotNumber, 0},
      {"+ 3", Status::kNotNumber, 0},
      {"--3", Status::kNotNumber, 0},
      {".5", Status::kNotNumber, 0},
      {std::string("\0"
                   "3",
                   2),
       Status::kNotNumber, 0},
      {"", Status::kEnded, 0},
      {" \n\n  ", Status::kEnded, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\"");
    const StepCount count = ParseStepCount(c.input);
    EXPECT_EQ(count.status, c.status);
    EXPECT_EQ(count.k, c.k);
  }
}

TEST(StepCountReading, SaysWhatWasExpectedAndWhatWasRead) {
  EXPECT_EQ(StepCountProblem(ParseStepCount("  hello world\nmore")),
            "expected a number of steps, read \"hello world\"");
  EXPECT_EQ(StepCountProblem(ParseStepCount("-\"\\\x01\xff")),
            "expected a number of steps, read \"-\\\"\\\\\\x01\\xff\"");
  EXPECT_EQ(StepCountProblem(ParseStepCount(" ")),
            "expected a number of steps, but standard input ended");
  const std::string long_line(1000, 'z');
  EXPECT_LT(StepCountProblem(ParseStepCount(long_line)).size(), 100U);
}

TEST(StepCountReading, TakesNothingAfterTheNumberFromAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string input = "17\nrest";
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  EXPECT_EQ(ReadStepCount(fds[0]).k, 17);
  char rest[16] = {};
  // The line end that stopped the number is gone; everything after it is left.
  EXPECT_EQ(::read(fds[0], rest, sizeof rest), 4);
  EXPECT_EQ(std::string(rest), "rest");
  ::close(fds[0]);
}

TEST(StepCountReading, HandsTheStoppingByteBackToAFile) {
  testing::ScratchDir dir;
  std::FILE* file = std::fopen("input", "w+");
  std::fputs("  -12x", file);
  std::fflush(file);
  std::rewind(file);
  const int fd = ::fileno(file);
  EXPECT_EQ(ReadStepCount(fd).k, -12);
  char rest = 0;
  EXPECT_EQ(::read(fd, &rest, 1), 1);
  EXPECT_EQ(rest, 'x');
  std::fclose(file);
}

TEST(StepCountReading, ReportsAReadError) {
  const StepCount count = ReadStepCount(-1);
  EXPECT_EQ(count.status, Status::kReadError);
  EXPECT_EQ(StepCountProblem(count),
            "cannot read the number of steps from standard input: Bad file descriptor");
}

// A file is read in chunks; wherever the number falls in them, the file is left just after
// it, with the byte that ended it.
TEST(StepCountReading, LeavesAFileJustAfterTheNumberWhateverTheChunks) {
  for (const std::size_t spaces :
       {std::size_t{0}, std::size_t{65533}, std::size_t{65536}, std::size_t{200000}}) {
    SCOPED_TRACE("spaces " + std::to_string(spaces));
    testing::ScratchDir dir;
    std::FILE* file = std::fopen("input", "w+");
    const std::string input = std::string(spaces, ' ') + "1234x rest";
    ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), file), input.size());
    std::fflush(file);
    const int fd = ::fileno(file);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(ReadStepCount(fd).k, 1234);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(spaces + 4));
    std::fclose(file);
  }
}

// A bad byte is told at once: the quote holds what the pipe has, and does not wait for
// the rest of the line.
TEST(StepCountReading, QuotesOnlyWhatAPipeAlreadyHolds) {
  for (const std::string input : {"x", "abc\ndef", "+ 4"}) {
    SCOPED_TRACE(input);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    const StepCount count = ReadStepCount(fds[0]);  // the write end stays open
    EXPECT_EQ(count.status, Status::kNotNumber);
    EXPECT_EQ(count.seen, input.substr(0, input.find('\n')));
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

// From a terminal the rest of the line the count was typed on is read too, whatever it
// holds; the next line is left for whoever reads next, as from a pipe. After a count that
// could not be read, the rest of a line longer than the part quoted is left to be taken
// once the problem is told.
TEST(StepCountReading, TakesTheRestOfATerminalLine) {
  struct Case {
    const char* typed;
    Status status;
  };
  for (const Case& c :
       {Case{"3 echo X\n", Status::kNumber}, Case{"7\n", Status::kNumber},
        Case{"abc; echo X\n", Status::kNotNumber},
        Case{"abc; echo a line longer than the part quoted back\n", Status::kNotNumber}}) {
    SCOPED_TRACE(c.typed);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    const std::string typed = std::string(c.typed) + "next\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    const StepCount count = ReadStepCount(terminal);
    EXPECT_EQ(count.status, c.status);
    EXPECT_EQ(count.line_left, std::string(c.typed).size() > 41);
    if (count.line_left) TakeRestOfLine(terminal);
    char left[64] = {};
    EXPECT_EQ(::read(terminal, left, sizeof left), 5);
    EXPECT_EQ(std::string(left), "next\n");
    ::close(terminal);
    ::close(master);
  }
}

TEST(StepCountProblemText, NamesAClosedStandardInput) {
  EXPECT_EQ(StepCountProblem(ParseStepCount(""), true),
            "cannot read the number of steps: standard input is closed");
  EXPECT_EQ(StepCountProblem(ParseStepCount(""), false),
            "expected a number of steps, but standard input ended");
}

}  // namespace
}  // namespace gas::native
