#include "run/step_count.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/ready.h"

namespace gas {

namespace {

constexpr int kEnd = -1;
constexpr int kError = -2;
constexpr std::size_t kShown = 40;  // bytes of bad input quoted back to the user

bool IsSpace(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool IsDigit(int ch) { return ch >= '0' && ch <= '9'; }

// Quotes the line that the bad input begins with, so the user sees what was read.
template <class Next>
void KeepBadLine(StepCount& count, int ch, Next& next) {
  while (ch >= 0 && ch != '\n' && count.seen.size() < kShown) {
    count.seen += static_cast<char>(ch);
    ch = next();
  }
}

template <class Next>
StepCount Parse(Next next) {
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
    KeepBadLine(count, ch, next);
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
  return Parse([&]() -> int {
    if (at == text.size()) return kEnd;
    return static_cast<unsigned char>(text[at++]);
  });
}

StepCount ReadStepCount(int fd) {
  bool stopped = false;  // the byte after the number was taken
  StepCount count = Parse([&]() -> int {
    unsigned char byte = 0;
    for (;;) {
      const ssize_t n = ::read(fd, &byte, 1);
      if (n == 1) {
        stopped = true;
        return byte;
      }
      if (n == 0) {
        stopped = false;
        return kEnd;
      }
      if (errno == EINTR) continue;
      if (text::NotReadyYet(errno) && text::WaitReady(fd, true) == 0) continue;
      return kError;
    }
  });
  // Hand the byte that ended the number back where the input allows it (a file); a pipe
  // or terminal keeps it consumed.
  if (count.status == StepCount::Status::kNumber && stopped) {
    static_cast<void>(::lseek(fd, -1, SEEK_CUR));
  }
  return count;
}

std::string StepCountProblem(const StepCount& count) {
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

}  // namespace gas
