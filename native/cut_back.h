#pragma once

#include <sys/types.h>

namespace gas::native {

// What a failed append may have left in the file.
enum class Leftover {
  kNothing,  // the file is as it was before the append
  kTorn,     // cutting back failed: the file may end in a partial block
  kChanged,  // the file changed under the append and was left alone: it may hold part of it
  kUnknown,  // closing failed after the whole write: the bytes may or may not be there
};

// Where a file should end and where a failed write left it, for a later try at the cut.
struct TornTail {
  off_t whole = -1;  // the length before the failed write
  off_t end = -1;    // the length the failed write left
  dev_t device = 0;  // the file it was left in; 0 and 0 for the file open on fd
  ino_t inode = 0;
};

// Undoes a failed write of written bytes to fd, open for appending, after whole bytes of
// whole blocks: the file is cut back to whole, but only while it still ends where the
// write left it, so that a file emptied or written by someone else meanwhile is neither
// grown nor cut. When the cut fails, or the file's end cannot be learnt, it is kTorn, and
// torn tells where the file should end and where the write left it, for a later try.
Leftover CutBack(int fd, off_t whole, off_t written, TornTail* torn = nullptr);

// Tries again to cut off the torn tail of the file open on fd. True when the file ends in
// whole blocks now: it was cut, or someone else has emptied, cut or written it meanwhile
// (then it is left as it is). False, with errno set, when it still ends in the tail or
// its length cannot be learnt.
bool TryCutBackAgain(int fd, const TornTail& torn);

}  // namespace gas::native
