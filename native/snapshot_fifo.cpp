#include "native/snapshot_fifo.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "native/diagnostics.h"
#include "native/ready.h"

namespace gas::native {

namespace {

// How long a block waits on a full FIFO before the run says that it is waiting.
constexpr int kPatienceMs = 1000;

// The buffer size the run gives a FIFO's pipe (half the usual 64 KiB), by which it knows
// the pipe again at the next block.
constexpr int kPipeMark = 32768;

void Add(FifoBlocks& fifo, std::size_t size) {
  fifo.sizes[fifo.next] = static_cast<std::uint32_t>(size);
  fifo.next = (fifo.next + 1) % kFifoHistory;
  if (fifo.count < kFifoHistory) ++fifo.count;
}

// The number of the newest blocks that unread bytes, the tail of the FIFO, reach into.
std::size_t Reached(const FifoBlocks& fifo, std::size_t unread) {
  std::size_t blocks = 0;
  std::size_t at = fifo.next;
  while (unread > 0 && blocks < fifo.count) {
    at = (at + kFifoHistory - 1) % kFifoHistory;
    ++blocks;
    unread -= unread < fifo.sizes[at] ? unread : fifo.sizes[at];
  }
  return blocks;
}

// Forgets the blocks whose bytes have all been read.
void Keep(FifoBlocks& fifo, std::size_t unread) { fifo.count = Reached(fifo, unread); }

// The blocks still pending, forgotten: their bytes went with a reader that left.
std::int64_t Lose(FifoBlocks& fifo) {
  const auto blocks = static_cast<std::int64_t>(fifo.count);
  fifo.count = 0;
  return blocks;
}

}  // namespace

int WaitForReader(int fd, void* fifo) {
  bool& told = static_cast<FifoBlocks*>(fifo)->told_waiting;
  pollfd wanted{fd, POLLOUT, 0};
  int timeout = told ? -1 : kPatienceMs;
  for (;;) {
    const int n = ::poll(&wanted, 1, timeout);
    // A hang-up or an error also ends the wait; the next write then tells it.
    if (n > 0) return 0;
    if (n == 0) {
      WriteDiagnostic(std::string(kSnapshotFileName) +
                      " is full and its reader takes nothing: the run waits until it "
                      "reads or closes it");
      told = true;
      timeout = -1;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

void NoteFifoOpened(SnapshotFile& file, int fd) {
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  if (size < 0 || size != file.fifo.pipe_mark) {
    file.tally.lost += Lose(file.fifo);
    const int mark = size == kPipeMark ? kPipeMark / 2 : kPipeMark;
    // Where the size cannot be set, every open counts as a new pipe's.
    file.fifo.pipe_mark = size < 0 ? -1 : ::fcntl(fd, F_SETPIPE_SZ, mark);
    if (file.fifo.pipe_mark == size) file.fifo.pipe_mark = -1;
    return;
  }
  const int unread = Unread(fd);
  if (unread >= 0) Keep(file.fifo, static_cast<std::size_t>(unread));
}

void NoteNoReader(SnapshotFile& file) { file.tally.lost += Lose(file.fifo); }

void NoteReaderGone(SnapshotFile& file, int fd, std::size_t done) {
  const int unread = Unread(fd);
  if (unread > 0) {
    const auto left = static_cast<std::size_t>(unread);
    Keep(file.fifo, left > done ? left - done : 0);
  }
  file.tally.lost += Lose(file.fifo);
}

void NoteFifoBlock(SnapshotFile& file, int fd, std::size_t size) {
  Add(file.fifo, size);
  const int unread = Unread(fd);
  if (unread >= 0) Keep(file.fifo, static_cast<std::size_t>(unread));
}

}  // namespace gas::native
