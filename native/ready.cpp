#include "native/ready.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace gas::native {

int WaitReady(int fd, bool for_reading) {
  pollfd wanted{fd, static_cast<short>(for_reading ? POLLIN : POLLOUT), 0};
  for (;;) {
    // A hang-up or an error also ends the wait; the next read or write then tells it.
    if (::poll(&wanted, 1, -1) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool NotReadyYet(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

int WriteAll(int fd, const char* data, std::size_t size, std::size_t& done,
             int (*wait_writable)(int fd, void* context), void* context) {
  done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (!NotReadyYet(errno)) return errno;
    if (const int error = wait_writable(fd, context); error != 0) return error;
  }
  return 0;
}

int WriteAll(int fd, const char* data, std::size_t size, std::size_t& done) {
  return WriteAll(
      fd, data, size, done, [](int ready_fd, void*) { return WaitReady(ready_fd, false); },
      nullptr);
}

int Unread(int fd) {
  int unread = 0;
  return ::ioctl(fd, FIONREAD, &unread) == 0 ? unread : -1;
}

}  // namespace gas::native
