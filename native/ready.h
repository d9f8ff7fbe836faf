#pragma once

#include <cstddef>

namespace gas::native {

// Waits until fd can be read (for_reading) or written without blocking: a descriptor
// that another process made non-blocking answers EAGAIN while it is merely full or
// empty, which is no failure. Returns 0, or the errno of a failed wait.
int WaitReady(int fd, bool for_reading);

// The bytes waiting unread in the pipe or FIFO that fd is open on, or -1 where it cannot
// tell.
int Unread(int fd);

// True for the errors that only say a non-blocking descriptor is not ready yet.
bool NotReadyYet(int error);

// Writes size bytes from data to fd, going on after interruptions and waiting while a
// non-blocking descriptor is full. Returns 0, or the errno of the failure (EIO for a write
// that took nothing); done tells how many bytes went out either way.
int WriteAll(int fd, const char* data, std::size_t size, std::size_t& done);

// The same, with wait_writable(fd, context) (returning 0 or an errno) in place of
// WaitReady for a full descriptor.
int WriteAll(int fd, const char* data, std::size_t size, std::size_t& done,
             int (*wait_writable)(int fd, void* context), void* context);

}  // namespace gas::native
