#include "run/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "text/block_file.h"
#include "text/console.h"
#include "text/diagnostics.h"

namespace gas {

namespace {

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

void PrepareProcess() {
  bool output_closed = false;
  int null_error = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!IsClosed(fd)) continue;
    if (fd == STDOUT_FILENO) output_closed = true;
    // open returns the lowest free descriptor, which is this one.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0 && null_error == 0) {
      null_error = errno;
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
  // A write into a pipe or FIFO whose reader has gone then fails with EPIPE instead of
  // ending the process; the console turns that back into the SIGPIPE end unless the
  // parent had the signal ignored already.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  const bool parent_ignores =
      ::sigaction(SIGPIPE, &ignore, &before) == 0 && before.sa_handler == SIG_IGN;
  text::EndOnBrokenPipe(!parent_ignores);
  text::ResetConsole(STDOUT_FILENO, output_closed);
  if (null_error != 0) {
    text::WriteDiagnostic("cannot hold a closed standard descriptor open on /dev/null",
                          std::strerror(null_error));
  }
  if (output_closed) text::WriteDiagnostic("cannot write to standard output", "it is closed");
}

int FinishRun() {
  const text::SnapshotTally tally = text::SnapshotCounts();
  if (tally.lost > 0) {
    text::WriteDiagnostic(std::to_string(tally.lost) + " of " + std::to_string(tally.blocks) +
                          " blocks could not be written to " + text::kSnapshotFileName);
  }
  return tally.lost > 0 || text::ConsoleFailed() ? 1 : 0;
}

}  // namespace gas
