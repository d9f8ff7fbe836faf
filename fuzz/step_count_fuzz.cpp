// Any bytes as the step count: the reader never crashes or hangs, and what it finds is
// what the C library's own conversion finds, clamped to the 32-bit range. The same bytes
// read from a file descriptor give the same count and leave the offset just after the
// number.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "native/step_count.h"

namespace {

using Status = gas::native::StepCount::Status;

struct Expected {
  Status status = Status::kEnded;
  std::int32_t k = 0;
  std::size_t stop = 0;    // index of the first byte after the number
  std::string_view after;  // the text from the first byte that is not white space
};

// The reference: C white space, then strtoll in base 10, which takes an optional sign and
// digits and saturates far beyond the 32-bit range.
Expected Reference(std::string_view text) {
  Expected e;
  std::size_t at = 0;
  while (at < text.size() &&
         std::string_view(" \t\n\v\f\r").find(text[at]) != std::string_view::npos) {
    ++at;
  }
  e.after = text.substr(at);
  if (at == text.size()) return e;
  const std::string rest(e.after);  // an embedded NUL ends the conversion, as it ends a number
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(rest.c_str(), &end, 10);
  if (end == rest.c_str()) {
    e.status = Status::kNotNumber;
    return e;
  }
  e.status = Status::kNumber;
  e.k = static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  e.stop = at + static_cast<std::size_t>(end - rest.c_str());
  return e;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Expected expected = Reference(text);
  const gas::native::StepCount count = gas::native::ParseStepCount(text);
  Check(count.status == expected.status);
  Check(count.k == expected.k);

  const std::string problem = gas::native::StepCountProblem(count);
  if (count.status == Status::kNotNumber) {
    // The quoted text is the start of the bad line, at most 40 bytes, shown as plain ASCII.
    const std::size_t line = std::min(expected.after.find('\n'), std::size_t{40});
    Check(count.seen == expected.after.substr(0, line));
    for (const char ch : problem) Check(ch >= 0x20 && ch < 0x7f);
  }
  Check(problem.empty() == (count.status == Status::kNumber));

  const int fd = ::memfd_create("step-count", MFD_CLOEXEC);
  Check(fd >= 0);
  Check(::write(fd, data, size) == static_cast<ssize_t>(size));
  Check(::lseek(fd, 0, SEEK_SET) == 0);
  const gas::native::StepCount read = gas::native::ReadStepCount(fd);
  Check(read.status == count.status && read.k == count.k && read.seen == count.seen);
  if (read.status == Status::kNumber) {
    Check(::lseek(fd, 0, SEEK_CUR) == static_cast<off_t>(expected.stop));
  }
  ::close(fd);
  return 0;
}
