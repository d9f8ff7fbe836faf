#include "native/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "native/console.h"
#include "native/diagnostics.h"
#include "native/snapshot_file.h"

namespace gas::native {

namespace {

// How long the run waits at its end for the reader of a console pipe that takes nothing.
constexpr int kConsolePatienceMs = 2000;

bool input_closed = false;

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Holds the closed descriptor fd with the reading end of a new pipe whose writing end is
// closed: a read finds the end of input at once, and a write fails (EBADF) without a
// signal. False when no pipe can be had.
bool HoldOnPipe(int fd) {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  // A pipe takes the lowest free descriptors, so its reading end is fd already, unless a
  // lower standard descriptor was closed too and left so.
  bool held = true;
  if (ends[0] != fd) {
    held = ::dup2(ends[0], fd) == fd;
    ::close(ends[0]);
  }
  if (ends[1] != fd) ::close(ends[1]);
  return held;
}

}  // namespace

void PrepareProcess() {
  bool output_closed = false;
  int null_error = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!IsClosed(fd)) continue;
    if (fd == STDIN_FILENO) input_closed = true;
    if (fd == STDOUT_FILENO) output_closed = true;
    // open returns the lowest free descriptor, which is this one.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) >= 0) continue;
    if (null_error == 0) null_error = errno;
    // Left closed, the descriptor would go to the next file the run opens: the directory
    // for its lock as standard input, result.txt as standard output.
    static_cast<void>(HoldOnPipe(fd));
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
  EndOnBrokenPipe(!parent_ignores);
  ResetConsole(STDOUT_FILENO, output_closed);
  if (null_error != 0) {
    WriteDiagnostic("cannot hold a closed standard descriptor open on /dev/null",
                    std::strerror(null_error));
  }
  if (output_closed) WriteDiagnostic("cannot write to standard output", "it is closed");
}

bool StandardInputClosed() { return input_closed; }

int FinishRun(SnapshotFile& file) {
  // A writer fed by the console may open result.txt only once it reads: the last look at
  // the file waits for the console text to be taken, so that it sees that writer.
  if (SnapshotFileInQuestion(file)) AwaitConsoleTaken(kConsolePatienceMs);
  // Closing the file can still show blocks lost: a FIFO's reader gone with blocks unread.
  const bool disturbed = FinishSnapshotFile(file);
  const SnapshotTally tally = file.tally;
  if (tally.lost > 0) {
    WriteDiagnostic(std::to_string(tally.lost) + " of " + std::to_string(tally.blocks) +
                    " blocks could not be written to " + kSnapshotFileName);
  }
  return tally.lost > 0 || disturbed || ConsoleFailed() ? 1 : 0;
}

}  // namespace gas::native
