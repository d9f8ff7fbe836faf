#include "native/step_count.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "native/ready.h"

namespace gas::native {

namespace {

constexpr int kEnd = -1;
constexpr int kError = -2;
constexpr std::size_t kShown = 40;     // bytes of bad input quoted back to the user
constexpr std::size_t kChunk = 65536;  // bytes read at once from a regular file

// The bytes of the count as read, outside the stack, which may be as small as
// `ulimit -s 64` makes it; one count is read at a time.
char chunk[kChunk];

bool IsSpace(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool IsDigit(int ch) { return ch >= '0' && ch <= '9'; }

// Quotes the line that the bad input begins with, so the user sees what was read. Only
// what more can be had at once is taken: the user is told at once, not after the line.
template <class More>
void KeepBadLine(StepCount& count, int ch, More& more) {
  while (ch >= 0 && ch != '\n' && count.seen.size() < kShown) {
    count.seen += static_cast<char>(ch);
    ch = more();
  }
}

// Parses the count from the bytes next gives; more gives the bytes that follow a bad one
// as far as they are at hand.
template <class Next, class More>
StepCount Parse(Next next, More more) {
  StepCount count;
  int ch = next();
  while (IsSpace(ch)) ch = next();

  std::string sign;
  if (ch == '+' || ch == '-') {
    sign = static_cast<char>(ch);
    ch = next();
  }
  if (ch == kError) {
    count.status = StepCount::Status::kReadError;
    count.error = errno;
    return count;
  }
  if (!IsDigit(ch)) {
    count.status =
        ch == kEnd && sign.empty() ? StepCount::Status::kEnded : StepCount::Status::kNotNumber;
    count.seen = sign;
    KeepBadLine(count, ch, more);
    return count;
  }

  const bool negative = sign == "-";
  // The magnitude saturates just beyond the 32-bit range, so any number of digits is
  // read without overflow and still lands on the nearest end of the range.
  constexpr std::int64_t kCap = std::int64_t{INT32_MAX} + 2;
  std::int64_t magnitude = 0;
  while (IsDigit(ch)) {
    magnitude = magnitude * 10 + (ch - '0');
    if (magnitude > kCap) magnitude = kCap;
    ch = next();
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) {
    count.k = INT32_MAX;
  } else if (value < INT32_MIN) {
    count.k = INT32_MIN;
  } else {
    count.k = static_cast<std::int32_t>(value);
  }
  count.status = StepCount::Status::kNumber;
  return count;
}

}  // namespace

StepCount ParseStepCount(std::string_view text) {
  std::size_t at = 0;
  auto next = [&]() -> int {
    if (at == text.size()) return kEnd;
    return static_cast<unsigned char>(text[at++]);
  };
  return Parse(next, next);
}

namespace {

// Bytes of a step count read from a descriptor. A regular file is read in chunks, and
// what was read beyond the number is handed back with a seek; a pipe or terminal cannot
// take bytes back, so it is read one byte at a time and gives up only the byte that
// ended the number.
class Input {
 public:
  explicit Input(int fd) : fd_(fd) {
    struct stat info {};
    chunked_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  }

  // The next byte, waiting for it if need be; kEnd at the end, kError on a failure.
  int Next() {
    if (at_ == end_ && !Fill(true)) return error_ == 0 ? kEnd : kError;
    return static_cast<unsigned char>(chunk[at_++]);
  }

  // The next byte if it can be had without waiting, else kEnd.
  int NextAtHand() {
    if (at_ == end_ && !Fill(false)) return kEnd;
    return static_cast<unsigned char>(chunk[at_++]);
  }

  // Gives back the bytes read but not used, one of them the byte that ended the number.
  void GiveBack(bool stopped) {
    const std::size_t unused = end_ - at_ + (stopped ? 1 : 0);
    if (chunked_ && unused > 0)
      static_cast<void>(::lseek(fd_, -static_cast<off_t>(unused), SEEK_CUR));
  }

  int error() const { return error_; }

 private:
  bool Fill(bool wait) {
    at_ = 0;
    end_ = 0;
    const std::size_t want = chunked_ ? kChunk : 1;
    for (;;) {
      if (!wait && !chunked_) {
        // A regular file never makes a reader wait; anything else is asked first.
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1) return false;
      }
      const ssize_t n = ::read(fd_, chunk, want);
      if (n > 0) {
        end_ = static_cast<std::size_t>(n);
        return true;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (NotReadyYet(errno) && wait && WaitReady(fd_, true) == 0) continue;
      if (wait) error_ = errno;
      return false;
    }
  }

  int fd_;
  bool chunked_ = false;
  int error_ = 0;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

namespace {

// Reads what is left of a terminal's line. A terminal hands out at most one line per read,
// so reading ends at the line end, or where the line was sent without one (Ctrl-D), or at
// the end of input; a read error leaves the rest where it is.
void DropRestOfLine(int fd) {
  char rest[4096];
  for (;;) {
    const ssize_t n = ::read(fd, rest, sizeof rest);
    if (n > 0) {
      if (rest[n - 1] == '\n' || static_cast<std::size_t>(n) < sizeof rest) return;
      continue;
    }
    if (n == 0) return;
    if (errno == EINTR) continue;
    if (NotReadyYet(errno) && WaitReady(fd, true) == 0) continue;
    return;
  }
}

}  // namespace

StepCount ReadStepCount(int fd) {
  Input input(fd);
  bool stopped = false;  // the byte after the number was taken
  int last = kEnd;       // the last byte taken, or kEnd or kError
  StepCount count = Parse(
      [&]() -> int {
        const int ch = input.Next();
        stopped = ch >= 0;
        last = ch;
        if (ch == kError) errno = input.error();
        return ch;
      },
      [&]() -> int {
        const int ch = input.NextAtHand();
        if (ch >= 0) last = ch;
        return ch;
      });
  if (count.status == StepCount::Status::kNumber) input.GiveBack(stopped);
  // Typed at a terminal, what follows the count on its line would otherwise be read by the
  // shell as its next command once the run ends.
  // A terminal in raw mode sends Enter as a carriage return, which ends the line there.
  if (last >= 0 && last != '\n' && last != '\r' && ::isatty(fd) == 1) {
    if (count.status == StepCount::Status::kNumber) {
      DropRestOfLine(fd);
    } else {
      count.line_left = true;
    }
  }
  return count;
}

void TakeRestOfLine(int fd) { DropRestOfLine(fd); }

std::string StepCountProblem(const StepCount& count, bool input_closed) {
  if (input_closed && (count.status == StepCount::Status::kEnded ||
                       count.status == StepCount::Status::kReadError)) {
    return "cannot read the number of steps: standard input is closed";
  }
  switch (count.status) {
    case StepCount::Status::kNumber:
      return {};
    case StepCount::Status::kEnded:
      return "expected a number of steps, but standard input ended";
    case StepCount::Status::kReadError:
      return std::string("cannot read the number of steps from standard input: ") +
             std::strerror(count.error);
    case StepCount::Status::kNotNumber:
      break;
  }
  std::string quoted;
  for (const char ch : count.seen) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += ch;
    } else if (byte >= 0x20 && byte < 0x7f) {
      quoted += ch;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xf];
    }
  }
  return "expected a number of steps, read \"" + quoted + "\"";
}

}  // namespace gas::native
