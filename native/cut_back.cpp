#include "native/cut_back.h"

#include <sys/stat.h>
#include <unistd.h>

namespace gas::native {

Leftover CutBack(int fd, off_t whole, off_t written, TornTail* torn) {
  const TornTail tail{whole, whole + written, 0, 0};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // The end cannot be learnt: the tail is taken to be where the write left it, and cut
    // by a later try that can see the file.
    if (torn != nullptr) *torn = tail;
    return Leftover::kTorn;
  }
  // A device such as /dev/full or a FIFO has no length: what went out is gone.
  if (!S_ISREG(info.st_mode)) return Leftover::kNothing;
  // A file that no longer ends where the write left it was emptied or written by someone
  // else since: cutting it would grow it with zero bytes or cut off what is not ours.
  if (info.st_size != tail.end) return Leftover::kChanged;
  if (::ftruncate(fd, whole) == 0) return Leftover::kNothing;
  if (torn != nullptr) *torn = TornTail{whole, tail.end, info.st_dev, info.st_ino};
  return Leftover::kTorn;
}

bool TryCutBackAgain(int fd, const TornTail& torn) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  // A tail left where the file could not be seen belongs to the file open on fd.
  const bool same_file = (torn.device == 0 && torn.inode == 0) ||
                         (info.st_dev == torn.device && info.st_ino == torn.inode);
  // Another file in its place, or one emptied, cut or written since, is someone else's
  // doing: it is left as it is.
  if (!same_file || info.st_size != torn.end) return true;
  return ::ftruncate(fd, torn.whole) == 0;
}

}  // namespace gas::native
