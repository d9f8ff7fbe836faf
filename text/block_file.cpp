#include "text/block_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "text/diagnostics.h"
#include "text/ready.h"

namespace gas::text {

namespace {

// Every open of the file is non-blocking: a FIFO without a reader then fails at once
// instead of waiting for one. A regular file ignores the flag, and a full FIFO is waited
// for by WriteAll.
constexpr int kBlockFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;

// Stretches of failures told on standard error as they begin and end; later ones, as when
// a FIFO's reader comes and goes all the time, are only counted.
constexpr int kToldStretches = 2;

struct Snapshot {
  SnapshotTally tally;
  bool failing = false;      // the last attempt failed
  int stretches = 0;         // stretches of failures so far, the current one included
  bool not_emptied = false;  // the file may still hold bytes that this run did not write
};

Snapshot snapshot;

std::string FileReason(int error, Leftover left) {
  std::string why = std::strerror(error);
  switch (left) {
    case Leftover::kNothing:
      break;
    case Leftover::kTorn:
      why += " (and it could not be cut back: the file may end in a partial block)";
      break;
    case Leftover::kChanged:
      why +=
          " (and the file changed meanwhile, so it was left as it was: it may hold part "
          "of the block)";
      break;
    case Leftover::kUnknown:
      why += " (on closing it: the block may or may not be in the file)";
      break;
  }
  return why;
}

void Failed(const char* what, int error, Leftover left) {
  const bool begins = !snapshot.failing;
  if (begins) ++snapshot.stretches;
  const bool damaged = left == Leftover::kTorn || left == Leftover::kChanged;
  if ((begins && snapshot.stretches <= kToldStretches) || damaged) {
    std::string message = what;
    message += kSnapshotFileName;
    if (begins && snapshot.stretches > 1) message += " again";
    WriteDiagnostic(message, FileReason(error, left));
  } else if (begins && snapshot.stretches == kToldStretches + 1) {
    WriteDiagnostic(std::string(kSnapshotFileName) +
                    " keeps failing and working again; from now on the losses are only "
                    "counted");
  }
  snapshot.failing = true;
}

// Writes bytes to fd, open for appending, cuts a failed write back and closes fd.
AppendResult WriteWhole(int fd, std::string_view bytes) {
  AppendResult result;
  std::size_t done = 0;
  result.error = WriteAll(fd, bytes.data(), bytes.size(), done);
  // The length before the write is only needed when the write fails, so a step costs no
  // more than open, write and close.
  if (result.error != 0 && done > 0) result.left = CutBack(fd, static_cast<off_t>(done));
  // A failed close may mean that the data never arrived. The descriptor is gone all the
  // same, and cutting the file by name could remove a block that did arrive or cut a
  // file that has taken the name since, so the loss is only told.
  if (::close(fd) != 0 && result.error == 0) {
    result.error = errno;
    result.left = Leftover::kUnknown;
  }
  return result;
}

// Opens the file for a block on the condition that it holds nothing else: emptied now, or
// found empty (an append-only file cannot be emptied but may be empty already). Returns
// the descriptor, or -1 with errno set.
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

// While the file may still hold what was there before the run, a block goes in only once
// it holds nothing else: one after the bytes of an earlier run would put every later
// block out of line.
AppendResult AppendIntoEmptyFile(std::string_view block) {
  const int fd = OpenEmptied();
  if (fd < 0) return {errno};
  snapshot.not_emptied = false;
  return WriteWhole(fd, block);
}

// The process holding a lock on the file that fd is open on, as /proc/locks tells it, or 0.
long LockHolder(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  long holder = 0;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the
    // number and does not match.
    char kind[16] = {};
    char mode[16] = {};
    char access[16] = {};
    long pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid,
                    &major, &minor, &inode) == 7 &&
        std::strcmp(kind, "FLOCK") == 0 && major == ::major(info.st_dev) &&
        minor == ::minor(info.st_dev) && inode == info.st_ino) {
      holder = pid;
    }
  }
  return holder > 0 ? holder : 0;
}

}  // namespace

bool ClaimSnapshotFile() {
  // The lock is on the directory rather than on the file, which may not exist yet, may be
  // removed or replaced during a run, and must not be created by a run that is refused.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  while (error == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) error = errno;
  }
  // On success the descriptor stays open for the rest of the process, and the kernel
  // drops the lock however the process ends.
  if (error == 0) return true;
  if (error == EWOULDBLOCK) {
    std::string who = "another run";
    if (const long holder = LockHolder(fd); holder > 0) {
      who += " (process " + std::to_string(holder) + ")";
    }
    ::close(fd);
    WriteDiagnostic(std::string(kSnapshotFileName) + " in this directory is in use by " + who,
                    "nothing was run or written");
    return false;
  }
  if (fd >= 0) ::close(fd);
  WriteDiagnostic("cannot lock this directory against a second run",
                  std::string(std::strerror(error)) + "; going on without the lock");
  return true;
}

Leftover CutBack(int fd, off_t written) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Leftover::kTorn;
  // A device such as /dev/full or a FIFO has no length: what went out is gone.
  if (!S_ISREG(info.st_mode)) return Leftover::kNothing;
  // O_APPEND put the bytes at the end of the file and left the offset just after them.
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end < 0) return Leftover::kTorn;
  // A file that no longer ends where the write left it was emptied or written by someone
  // else since: cutting it would grow it with zero bytes or cut off what is not ours.
  if (info.st_size != end || end < written) return Leftover::kChanged;
  return ::ftruncate(fd, end - written) == 0 ? Leftover::kNothing : Leftover::kTorn;
}

AppendResult AppendBlock(const char* path, std::string_view bytes) {
  const int fd = ::open(path, kBlockFlags, 0666);
  if (fd < 0) return {errno};
  return WriteWhole(fd, bytes);
}

void StartSnapshotFile() {
  const int fd = OpenEmptied();
  if (fd < 0) {
    snapshot.not_emptied = true;
    Failed("cannot create or empty ", errno, Leftover::kNothing);
  } else if (::close(fd) != 0) {
    Failed("cannot create or empty ", errno, Leftover::kNothing);
  }
}

void AppendSnapshotBlock(std::string_view block) {
  ++snapshot.tally.blocks;
  const AppendResult result =
      snapshot.not_emptied ? AppendIntoEmptyFile(block) : AppendBlock(kSnapshotFileName, block);
  if (result.error != 0) {
    ++snapshot.tally.lost;
    Failed("cannot write ", result.error, result.left);
    return;
  }
  if (snapshot.failing && snapshot.stretches <= kToldStretches) {
    WriteDiagnostic(std::string(kSnapshotFileName) +
                    " can be written again; blocks are appended again");
  }
  snapshot.failing = false;
}

SnapshotTally SnapshotCounts() { return snapshot.tally; }

void ResetSnapshotTally() { snapshot = Snapshot{}; }

}  // namespace gas::text
