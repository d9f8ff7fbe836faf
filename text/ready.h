#pragma once

namespace gas::text {

// Waits until fd can be read (for_reading) or written without blocking: a descriptor
// that another process made non-blocking answers EAGAIN while it is merely full or
// empty, which is no failure. Returns 0, or the errno of a failed wait.
int WaitReady(int fd, bool for_reading);

// True for the errors that only say a non-blocking descriptor is not ready yet.
bool NotReadyYet(int error);

}  // namespace gas::text
