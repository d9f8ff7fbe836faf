#pragma once

#include <cstddef>

#include "native/snapshot_record.h"

namespace gas::native {

// Waits until a full FIFO, open on fd, takes bytes again; fifo is the FifoBlocks of the
// record, as WriteAll hands it on. A reader that holds the FIFO open but does not read
// would hold the run for ever, so after a while the wait is said, once a run. Returns 0,
// or the errno of a failed wait.
int WaitForReader(int fd, void* fifo);

// At a block's open of a FIFO: the blocks whose bytes the reader has taken since are
// delivered. A FIFO that every reader and writer had left in between is a new pipe, and
// what waited in the old one went with it; the run tells the two apart by the buffer
// size it gives each pipe it finds, one other than the one the pipe came with.
void NoteFifoOpened(SnapshotFile& file, int fd);

// A block found no reader: the blocks that waited in the FIFO went with the last one, and
// are counted as lost.
void NoteNoReader(SnapshotFile& file);

// A block's write found the reader gone after done bytes: what it left unread in the FIFO
// on fd goes with it, the part of this block aside, and is counted as lost.
void NoteReaderGone(SnapshotFile& file, int fd, std::size_t done);

// A block of size bytes went whole into the FIFO on fd: a reader at work has taken the
// bytes by now, or most of them; the blocks it has taken are delivered, the rest wait with
// this one.
void NoteFifoBlock(SnapshotFile& file, int fd, std::size_t size);

}  // namespace gas::native
