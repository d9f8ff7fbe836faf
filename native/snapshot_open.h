#pragma once

#include "native/snapshot_record.h"

namespace gas::native {

// A block lost without a "cannot write" line: what became of the file was said already.
inline constexpr int kLostQuietly = -1;

// Opens the file for a block on the condition that it holds nothing else: emptied now, or
// found empty (an append-only file cannot be emptied but may be empty already). Returns
// the descriptor, or -1 with errno set.
int OpenEmptied();

// Makes the file fd was just opened on (by emptying or creating it) the one the blocks go
// into. A regular file other than the one locked (made anew, or put in place of one that
// could not be written) is locked first; when another run holds it, it is left to that
// run: fd is closed, and false returned with errno 0.
bool Adopt(SnapshotFile& file, int fd);

// Opens the file for the next block and looks at it: the name still leads to the run's
// file, the file holds nothing but whole blocks of this run, and any torn tail is cut
// first; a removed file is made anew. Returns the descriptor, or -1 with error set to an
// errno or kLostQuietly.
int OpenForBlock(SnapshotFile& file, int& error);

}  // namespace gas::native
