#include "native/console.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "format/number_text.h"
#include "native/diagnostics.h"
#include "native/ready.h"

namespace gas::native {

namespace {

struct Console {
  int fd = STDOUT_FILENO;
  bool failed = false;
  bool end_on_broken_pipe = false;
  std::size_t used = 0;
  char line[256];  // a report line holds at most two numbers and a space
};

Console console;

void Fail(int error) {
  if (error == EPIPE && console.end_on_broken_pipe) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    // Still here: the signal is blocked, and the run goes on like one with SIGPIPE ignored.
  }
  if (!console.failed) WriteDiagnostic("cannot write to standard output", std::strerror(error));
  console.failed = true;
}

void Flush() {
  std::size_t done = 0;
  if (const int error = WriteAll(console.fd, console.line, console.used, done); error != 0) {
    Fail(error);
  }
  console.used = 0;
}

void Add(const char* s, std::size_t n) {
  while (n > 0) {
    if (console.used == sizeof console.line) Flush();
    const std::size_t room = sizeof console.line - console.used;
    const std::size_t take = n < room ? n : room;
    std::memcpy(console.line + console.used, s, take);
    console.used += take;
    s += take;
    n -= take;
  }
}

}  // namespace

void ConsoleText(std::string_view s) {
  // Each complete line goes out by itself, so a watcher sees every report line as soon
  // as it is whole.
  while (!s.empty()) {
    const std::size_t end = s.find('\n');
    const std::size_t take = end == std::string_view::npos ? s.size() : end + 1;
    Add(s.data(), take);
    if (end != std::string_view::npos) Flush();
    s.remove_prefix(take);
  }
}

void ConsoleNumber(double v) {
  char buf[format::kMaxNumberText];
  char* end = format::WriteNumber(buf, v);
  Add(buf, static_cast<std::size_t>(end - buf));
}

bool ConsoleFailed() { return console.failed; }

void AwaitConsoleTaken(int patience_ms) {
  if (console.failed) return;
  struct stat info {};
  if (::fstat(console.fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  int unread = Unread(console.fd);
  if (unread <= 0) return;
  // The patience is counted in the waits themselves, not read from a clock, and begins
  // again whenever the reader takes some of the text.
  constexpr int kStepMs = 1;
  int least = unread;
  int idle = 0;
  while (idle < patience_ms) {
    // With no events asked for, the wait ends early only when the reader has gone (the
    // pipe's writing end then shows an error).
    pollfd pipe{console.fd, 0, 0};
    const int n = ::poll(&pipe, 1, kStepMs);
    if (n > 0 || (n < 0 && errno != EINTR)) return;
    unread = Unread(console.fd);
    if (unread <= 0) return;
    if (unread < least) {
      least = unread;
      idle = 0;
    } else {
      idle += kStepMs;
    }
  }
}

void EndOnBrokenPipe(bool yes) { console.end_on_broken_pipe = yes; }

void ResetConsole(int fd, bool failed) {
  console.fd = fd;
  console.used = 0;
  console.failed = failed;
}

}  // namespace gas::native
