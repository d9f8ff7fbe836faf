#include "text/ready.h"

#include <poll.h>

#include <cerrno>

namespace gas::text {

int WaitReady(int fd, bool for_reading) {
  pollfd wanted{fd, static_cast<short>(for_reading ? POLLIN : POLLOUT), 0};
  for (;;) {
    // A hang-up or an error also ends the wait; the next read or write then tells it.
    if (::poll(&wanted, 1, -1) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool NotReadyYet(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace gas::text
