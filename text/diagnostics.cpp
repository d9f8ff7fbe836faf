#include "text/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "text/ready.h"

namespace gas::text {

void Report(std::string_view what, std::string_view why) {
  std::string line = "gas: ";
  line += what;
  if (!why.empty()) {
    line += ": ";
    line += why;
  }
  line += '\n';
  // One write for the whole line; if standard error itself is gone there is nobody left
  // to tell.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && NotReadyYet(errno) && WaitReady(STDERR_FILENO, false) == 0) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace gas::text
