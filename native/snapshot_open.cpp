#include "native/snapshot_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "native/cut_back.h"
#include "native/other_writers.h"
#include "native/snapshot_claim.h"
#include "native/snapshot_fifo.h"
#include "native/snapshot_messages.h"

namespace gas::native {

namespace {

// Every open of the file is non-blocking: a FIFO without a reader then fails at once
// instead of waiting for one. A regular file ignores the flag, and a full FIFO is waited
// for by WriteAll with WaitForReader.
constexpr int kBlockFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;

// The result of a block that did not go in: an errno, or kLostQuietly.
int Lost(int error) { return error != 0 ? error : kLostQuietly; }

// Called when the file the blocks go into has lost its name: makes a new one if the name
// is free, and never takes over one that someone has put in its place. Returns the new
// file's descriptor, or -1 with error set to an errno or kLostQuietly.
int MakeAnew(SnapshotFile& file, int& error) {
  int fd = ::open(kSnapshotFileName, kBlockFlags | O_EXCL, 0666);
  struct stat link {};
  struct stat target {};
  if (fd < 0 && errno == EEXIST && ::lstat(kSnapshotFileName, &link) == 0 &&
      S_ISLNK(link.st_mode) && ::stat(kSnapshotFileName, &target) != 0 && errno == ENOENT) {
    // A symbolic link whose file was removed: made anew through the link. A second run
    // that makes it at the same moment is kept off by the lock, which Adopt takes before
    // any block goes in.
    fd = ::open(kSnapshotFileName, kBlockFlags, 0666);
    // Anything in it is someone else's, made there since: not the run's.
    if (fd >= 0 && (::fstat(fd, &target) != 0 || target.st_size != 0)) {
      ::close(fd);
      fd = -1;
      errno = EEXIST;
    }
  }
  if (fd >= 0) {
    const bool was_gone = file.gone;
    file.gone = false;
    if (!Adopt(file, fd)) {
      error = Lost(errno);
      return -1;
    }
    if (!was_gone) {
      Disturbed(file, "was removed during the run",
                "a new one is made, holding the blocks from here on");
    }
    return fd;
  }
  error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(kSnapshotFileName, &info) == 0 && S_ISREG(info.st_mode)) {
    file.given_up = true;
    file.gone = false;
    Disturbed(file, "was replaced during the run",
              "no more blocks go into the file that has its name now");
    error = kLostQuietly;
    return -1;
  }
  if (file.gone) return -1;  // still no file: the stretch of failures goes on
  file.gone = true;
  Disturbed(file, "was removed during the run, and no new one can be made", Reason(error));
  static_cast<void>(BeginStretch(file));  // told already
  error = kLostQuietly;
  return -1;
}

// With fd, open on the file for a block, closed for a moment: asks whether another program
// holds the file open for writing, and opens it again. Returns the new descriptor, or -1
// (and gives the file up) when another program writes it.
int NoOtherWriter(SnapshotFile& file, int fd) {
  ::close(fd);
  std::string who;
  const bool written = WrittenElsewhere(file.locks, who);
  const int again = ::open(kSnapshotFileName, kBlockFlags & ~O_CREAT);
  struct stat info {};
  if (written || again < 0 || ::fstat(again, &info) != 0 || info.st_dev != file.device ||
      info.st_ino != file.inode) {
    if (again >= 0) ::close(again);
    file.given_up = true;
    Disturbed(file,
              written ? "was emptied by " + who + " during the run"
                      : "was emptied and replaced during the run",
              "no more blocks go into it");
    return -1;
  }
  return again;
}

// Gives the file up after another program's bytes: no block is to follow them.
int GiveUp(SnapshotFile& file, int fd, const std::string& what) {
  ::close(fd);
  if (!file.given_up) {
    file.given_up = true;
    Disturbed(file, what, "no more blocks go into it");
  }
  return -1;
}

// Before a block goes into the regular file just opened on fd: the name still leads to the
// run's file, the file holds nothing but whole blocks of this run, and any torn tail is
// cut first. Returns fd (or a descriptor in its place) when the block may go in, else -1
// with error set, fd closed.
int Check(SnapshotFile& file, int fd, const struct stat& opened, int& error) {
  if (opened.st_dev != file.device || opened.st_ino != file.inode) {
    // Renamed over the run's file, or made anew by someone else after a removal: not the
    // run's, and never written.
    ::close(fd);
    file.given_up = true;
    Disturbed(file, "was replaced during the run",
              "no more blocks go into the file that has its name now");
    error = kLostQuietly;
    return -1;
  }
  off_t size = opened.st_size;
  if (file.torn) {
    // The tail is cut only where the file still ends where the failed write left it;
    // anything else is someone else's doing, and seen as that below.
    struct stat info {};
    if (!TryCutBackAgain(fd, file.tail) || ::fstat(fd, &info) != 0) {
      error = errno;
      ::close(fd);
      return -1;
    }
    file.torn = false;
    size = info.st_size;
  }
  if (size == file.length) return fd;
  if (file.maybe > 0 && size == file.length + file.maybe) {
    // The block whose close failed did arrive.
    file.length = size;
    file.maybe = 0;
    return fd;
  }
  // Emptied, as by `: > result.txt`, and left: whole blocks go on from here. Emptied just
  // before the last block went in, it holds that block alone.
  if (size == 0 || size == file.last) {
    const int again = NoOtherWriter(file, fd);
    if (again < 0) {
      error = kLostQuietly;
      return -1;
    }
    file.length = size;
    file.maybe = 0;
    Disturbed(file, "was emptied by another program during the run",
              "it holds the blocks from here on");
    return again;
  }
  error = kLostQuietly;
  return GiveUp(file, fd, "was written or cut by another program during the run");
}

// What a block needs to know of the file just opened on fd: its type, device, inode and
// length, in info. statx asked for these alone costs a fraction of a full fstat on a
// growing file, whose block count the file system must work out; where statx is not
// there, fstat. Returns 0, or -1 with errno set.
int LookAt(int fd, struct stat& info) {
  struct statx seen {};
  constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_SIZE;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kWanted, &seen) != 0) {
    return errno == ENOSYS ? ::fstat(fd, &info) : -1;
  }
  info = {};
  info.st_mode = seen.stx_mode;
  info.st_dev = ::makedev(seen.stx_dev_major, seen.stx_dev_minor);
  info.st_ino = static_cast<ino_t>(seen.stx_ino);
  info.st_size = static_cast<off_t>(seen.stx_size);
  return 0;
}

}  // namespace

int OpenEmptied() {
  const int fd = ::open(kSnapshotFileName, kBlockFlags | O_TRUNC, 0666);
  if (fd >= 0) return fd;
  const int error = errno;
  const int existing = ::open(kSnapshotFileName, kBlockFlags & ~O_CREAT);
  if (existing >= 0) {
    struct stat info {};
    if (::fstat(existing, &info) == 0 && (!S_ISREG(info.st_mode) || info.st_size == 0)) {
      return existing;
    }
    ::close(existing);
  }
  errno = error;
  return -1;
}

bool Adopt(SnapshotFile& file, int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  file.regular = S_ISREG(info.st_mode);
  file.length = file.regular ? info.st_size : 0;
  file.last = 0;
  file.maybe = 0;
  file.device = info.st_dev;
  file.inode = info.st_ino;
  file.known = true;
  file.torn = false;
  if (!file.regular || (info.st_dev == file.locks.device && info.st_ino == file.locks.inode)) {
    return true;
  }
  // The lock is taken through a descriptor of its own, read-only where it can be, so that
  // it stays after the block's close and does not count as a writer.
  int lock = ::open(kSnapshotFileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat named {};
  if (lock >= 0 &&
      (::fstat(lock, &named) != 0 || named.st_dev != info.st_dev || named.st_ino != info.st_ino)) {
    ::close(lock);
    lock = -1;
  }
  const bool readable = lock >= 0;
  if (!readable) lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock < 0) return true;  // no descriptor to spare: the run goes on without the lock
  const Lock taken = TakeLock(lock);
  if (taken == Lock::kHeld) {
    ::close(lock);
    ::close(fd);
    file.given_up = true;
    Disturbed(file, "was taken by another run during this one", "no more blocks go into it");
    errno = 0;
    return false;
  }
  KeepLock(file.locks, taken, lock, info, readable, false);
  return true;
}

int OpenForBlock(SnapshotFile& file, int& error) {
  if (file.not_emptied) {
    // While the file may still hold what was there before the run, a block goes in only
    // once it holds nothing else: one after the bytes of an earlier run would put every
    // later block out of line.
    const int fd = OpenEmptied();
    if (fd < 0 || !Adopt(file, fd)) {
      error = Lost(errno);
      return -1;
    }
    file.not_emptied = false;
    return fd;
  }
  if (file.gone) return MakeAnew(file, error);
  // Once made, the file is opened without creating it, so that a removal is seen.
  const int fd = ::open(kSnapshotFileName, file.known ? kBlockFlags & ~O_CREAT : kBlockFlags, 0666);
  if (fd < 0) {
    error = errno;
    if (error == ENOENT && file.known) return MakeAnew(file, error);
    // A FIFO without a reader: the blocks that waited in it went with the last reader.
    if (error == ENXIO) NoteNoReader(file);
    return -1;
  }
  struct stat info {};
  if (LookAt(fd, info) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  if (!file.known) {
    if (!Adopt(file, fd)) {
      error = Lost(errno);
      return -1;
    }
    return fd;
  }
  if (S_ISREG(info.st_mode) || file.regular) return Check(file, fd, info, error);
  if (S_ISFIFO(info.st_mode)) NoteFifoOpened(file, fd);
  return fd;
}

}  // namespace gas::native
