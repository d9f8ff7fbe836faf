#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "native/cut_back.h"

namespace gas::native {

inline constexpr char kSnapshotFileName[] = "result.txt";

// Sizes of the last blocks written into a FIFO, enough to cover the largest FIFO that an
// unprivileged user may have (1 MiB) in blocks of the smallest size (1301 bytes).
inline constexpr std::size_t kFifoHistory = 1024;

struct SnapshotTally {
  std::int64_t blocks = 0;  // blocks offered since the start
  std::int64_t lost = 0;    // of those, blocks that did not reach the file
};

// The locks against a second run, held as long as the record that holds them.
struct SnapshotLocks {
  int directory = -1;  // open on the working directory while its lock is held, or -1
  int file = -1;       // open on the file result.txt named when it was locked, or -1
  dev_t device = 0;
  ino_t inode = 0;
  bool readable = false;      // file is open for reading only, not for writing
  bool created = false;       // the run made the file when it locked it
  bool told_without = false;  // going on without a lock was said
};

// The blocks written into a FIFO whose bytes may still wait in it unread: a block counts as
// delivered only once the FIFO shows that its bytes have been taken.
struct FifoBlocks {
  std::array<std::uint32_t, kFifoHistory> sizes{};
  std::size_t next = 0;       // where the next size goes
  std::size_t count = 0;      // sizes held, the newest last, at most kFifoHistory
  int pipe_mark = -1;         // the buffer size the run gave the FIFO's pipe, or -1
  bool told_waiting = false;  // a full FIFO was said to be waited for
};

// All that a run knows of result.txt: its claim, the file the blocks go into, a FIFO's
// history, a torn tail, what has been said and the tally. Each block opens the file,
// writes and closes it; nothing holds it open between blocks. The look at the descriptor
// each block opens shows, before the block goes in, another file under the name (a
// replacement, or a file made anew by someone else) and a length other than the run's own
// (another program has emptied, cut or written it); the file's offset after the write
// shows where the block landed. The console program owns one for the
// whole run; a test builds its own.
struct SnapshotFile {
  SnapshotFile() = default;
  ~SnapshotFile();  // closes the locks' descriptors: the locks end with the record
  SnapshotFile(const SnapshotFile&) = delete;
  SnapshotFile& operator=(const SnapshotFile&) = delete;

  SnapshotTally tally;
  SnapshotLocks locks;

  bool regular = false;  // the file is a regular file, whose length the run keeps
  off_t length = 0;      // the bytes of whole blocks this run has put into it
  off_t last = 0;        // the bytes of the last block put into it
  off_t maybe = 0;       // the bytes of a block whose close failed, there or not
  dev_t device = 0;      // the file the blocks go into
  ino_t inode = 0;
  bool known = false;        // the run has made or emptied a file: device and inode are set
  bool not_emptied = false;  // the file may still hold bytes that this run did not write
  bool gone = false;         // removed during the run, and no new one could be made yet
  bool given_up = false;     // the file holds what others wrote: no block goes into it
  bool torn = false;         // the file ends in part of a block that could not be cut off
  TornTail tail;             // where, while torn
  FifoBlocks fifo;           // blocks written into a FIFO and not yet seen read

  bool failing = false;    // the last attempt failed
  int stretches = 0;       // stretches of failures so far, the current one included
  bool disturbed = false;  // said: the file does not hold exactly the run's blocks
};

}  // namespace gas::native
