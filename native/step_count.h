#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gas::native {

// What reading the step count found.
struct StepCount {
  enum class Status {
    kNumber,     // k holds the count
    kNotNumber,  // the text does not begin with a number; seen shows what it began with
    kEnded,      // the input ended before any number
    kReadError,  // reading failed; error holds the errno
  };
  Status status = Status::kEnded;
  std::int32_t k = 0;
  std::string seen;
  int error = 0;
  // A count that could not be read from a terminal: the rest of the line it was typed on
  // is still to be taken, with TakeRestOfLine, once the problem has been told.
  bool line_left = false;
};

// Reads a count as a formatted decimal integer: leading white space skipped, an optional
// sign, digits up to the first character that cannot continue the number; a number
// beyond the 32-bit range gives the nearest end of the range.
StepCount ParseStepCount(std::string_view text);

// The same read from a file descriptor, leaving everything after the number in the input:
// a regular file is read in chunks and what was read beyond the number is given back with
// a seek; a pipe is read one byte at a time, since it cannot take bytes back. From a
// terminal the rest of the line the count was typed on is read too, so that none of it is
// left for the shell to run; after a count that could not be read, only once the caller
// has told the problem (line_left), so that a raw terminal, which hands out every key as
// it comes, shows it as soon as the first wrong key arrives.
StepCount ReadStepCount(int fd);

// Reads what is left of the terminal line the count was typed on.
void TakeRestOfLine(int fd);

// The standard-error line for a count that could not be read; input_closed tells that
// standard input was closed when the process started.
std::string StepCountProblem(const StepCount& count, bool input_closed = false);

}  // namespace gas::native
