#include "run/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!IsClosed(fd)) continue;
    if (fd == STDOUT_FILENO) output_closed = true;
    // open returns the lowest free descriptor, which is this one.
    static_cast<void>(::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY));
  }
  std::signal(SIGXFSZ, SIG_IGN);
  text::ResetConsole(STDOUT_FILENO, output_closed);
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
