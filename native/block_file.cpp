#include "native/block_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "native/diagnostics.h"
#include "native/ready.h"

namespace gas::text {

namespace {

// Every open of the file is non-blocking: a FIFO without a reader then fails at once
// instead of waiting for one. A regular file ignores the flag, and a full FIFO is waited
// for by WriteAll with WaitForReader.
constexpr int kBlockFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;

// Stretches of failures told on standard error as they begin and end; later ones, as when
// a FIFO's reader comes and goes all the time, are only counted.
constexpr int kToldStretches = 2;

// How long a block waits on a full FIFO before the run says that it is waiting.
constexpr int kPatienceMs = 1000;

struct Snapshot {
  SnapshotTally tally;
  bool failing = false;       // the last attempt failed
  int stretches = 0;          // stretches of failures so far, the current one included
  bool not_emptied = false;   // the file may still hold bytes that this run did not write
  bool made = false;          // this run has created or emptied the file
  bool replaced = false;      // the file was removed or replaced during the run
  bool torn = false;          // the file ends in part of a block that could not be cut off
  TornTail tail;              // where, while torn
  bool told_waiting = false;  // a full FIFO was said to be waited for
};

Snapshot snapshot;

// The locks against a second run, held until the process ends.
struct Locks {
  int file = -1;  // open on the file result.txt named when it was locked, or -1
  dev_t device = 0;
  ino_t inode = 0;
  bool told_without = false;  // going on without a lock was said
};

Locks locks;

// True when the working directory has been removed, so that no file can be made in it.
bool DirectoryRemoved() {
  struct stat info {};
  return ::stat(".", &info) == 0 && info.st_nlink == 0;
}

std::string FileReason(int error, Leftover left) {
  std::string why = error == ENOENT && DirectoryRemoved() ? "the working directory was removed"
                                                          : std::strerror(error);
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

// Waits until a full FIFO takes bytes again. A reader that holds the FIFO open but does
// not read would hold the run for ever, so after a while the wait is said, once a run.
int WaitForReader(int fd) {
  pollfd wanted{fd, POLLOUT, 0};
  int timeout = snapshot.told_waiting ? -1 : kPatienceMs;
  for (;;) {
    const int n = ::poll(&wanted, 1, timeout);
    // A hang-up or an error also ends the wait; the next write then tells it.
    if (n > 0) return 0;
    if (n == 0) {
      WriteDiagnostic(std::string(kSnapshotFileName) +
                      " is full and its reader takes nothing: the run waits until it "
                      "reads or closes it");
      snapshot.told_waiting = true;
      timeout = -1;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

// Writes bytes to fd, open for appending, cuts a failed write back and closes fd. When
// the cut fails, torn (if given) tells what is left to cut.
AppendResult WriteWhole(int fd, std::string_view bytes, TornTail* torn) {
  AppendResult result;
  std::size_t done = 0;
  // A full FIFO is waited for as WaitForReader does, saying so once.
  result.error = WriteAll(fd, bytes.data(), bytes.size(), done, WaitForReader);
  // The length before the write is only needed when the write fails, so a step costs no
  // more than open, write and close.
  if (result.error != 0 && done > 0) result.left = CutBack(fd, static_cast<off_t>(done), torn);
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
  snapshot.made = true;
  snapshot.torn = false;
  return WriteWhole(fd, block, nullptr);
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

bool ReportGoesIntoSnapshotFile() {
  struct stat file {};
  if (::stat(kSnapshotFileName, &file) != 0) return false;
  auto is_file = [&](int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino;
  };
  const bool output = is_file(STDOUT_FILENO);
  const bool error = is_file(STDERR_FILENO);
  // Standard error as the file has nowhere else to say it: the status alone tells.
  if (output && !error) {
    WriteDiagnostic(
        std::string("standard output is ") + kSnapshotFileName + ", where the run's blocks go",
        "nothing was run or written");
  }
  return output || error;
}

namespace {

// Takes the lock on fd: 0, or the errno (EWOULDBLOCK when another run holds it).
int Lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

void Refuse(const std::string& what, int fd) {
  std::string who = "another run";
  if (const long holder = LockHolder(fd); holder > 0) {
    who += " (process " + std::to_string(holder) + ")";
  }
  WriteDiagnostic(what + " is in use by " + who, "nothing was run or written");
}

void GoOnWithoutLock(const std::string& what, int error) {
  if (locks.told_without) return;
  locks.told_without = true;
  WriteDiagnostic("cannot lock " + what + " against a second run",
                  std::string(std::strerror(error)) + "; going on without the lock");
}

// Opens the regular file that result.txt names, for its lock only: read-only where it may
// be read, or else write-only, never emptied; with create, made if it does not exist.
// Anything else (a FIFO, a device, a directory) is not opened, since even opening a FIFO
// to read would make the run a reader of its own blocks. Returns -1 for no file.
int OpenForLock(bool create) {
  constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  struct stat info {};
  int fd = -1;
  if (::stat(kSnapshotFileName, &info) == 0) {
    if (!S_ISREG(info.st_mode)) return -1;
    fd = ::open(kSnapshotFileName, O_RDONLY | kFlags);
    if (fd < 0) fd = ::open(kSnapshotFileName, O_WRONLY | kFlags);
  } else if (errno == ENOENT && create) {
    fd = ::open(kSnapshotFileName, O_WRONLY | O_CREAT | kFlags, 0666);
  }
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Locks the file that result.txt names now, in place of the one locked before. Returns
// false when another run holds it; refused is then left open on it, for the message.
bool LockFile(bool create, int& refused) {
  refused = -1;
  const int fd = OpenForLock(create);
  if (fd < 0) return true;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return true;
  }
  if (locks.file >= 0 && info.st_dev == locks.device && info.st_ino == locks.inode) {
    ::close(fd);  // locked already, through the other descriptor
    return true;
  }
  const int error = Lock(fd);
  if (error == EWOULDBLOCK) {
    refused = fd;
    return false;
  }
  if (error != 0) {
    ::close(fd);
    GoOnWithoutLock(kSnapshotFileName, error);
    return true;
  }
  if (locks.file >= 0) ::close(locks.file);
  locks.file = fd;
  locks.device = info.st_dev;
  locks.inode = info.st_ino;
  return true;
}

bool LockFileOrRefuse(bool create) {
  int refused = -1;
  if (LockFile(create, refused)) return true;
  Refuse(kSnapshotFileName, refused);
  ::close(refused);
  return false;
}

// Said when a block finds the file gone: someone removed it, and the new one holds only the
// blocks from now on.
void NoticeRemoved() {
  if (!snapshot.replaced) {
    WriteDiagnostic(std::string(kSnapshotFileName) + " was removed during the run",
                    "a new one is made, holding the blocks from here on");
  }
  snapshot.replaced = true;
}

// Appends a block to the file this run has made or emptied. Once made, the file is opened
// without creating it, at no extra cost, so that a file removed during the run is noticed
// and said before a new one is made. While a torn tail is left in the file, the tail is cut
// first, and the block is lost until that works.
AppendResult AppendToFile(std::string_view block) {
  int fd = ::open(kSnapshotFileName, snapshot.made ? kBlockFlags & ~O_CREAT : kBlockFlags, 0666);
  bool made_anew = false;
  if (fd < 0 && errno == ENOENT && snapshot.made) {
    NoticeRemoved();
    fd = ::open(kSnapshotFileName, kBlockFlags, 0666);
    made_anew = fd >= 0;
  }
  if (fd < 0) return {errno};
  if (snapshot.torn) {
    if (!TryCutBackAgain(fd, snapshot.tail)) {
      const int error = errno;
      ::close(fd);
      return {error};
    }
    snapshot.torn = false;
  }
  snapshot.tail = TornTail{};
  const AppendResult result = WriteWhole(fd, block, &snapshot.tail);
  snapshot.torn = result.left == Leftover::kTorn;
  if (made_anew) {
    // The new file is this run's now: a run elsewhere that reaches it is kept off it.
    int refused = -1;
    if (!LockFile(false, refused)) ::close(refused);
  }
  return result;
}

}  // namespace

bool ClaimSnapshotFile() {
  // The lock on the directory holds however the file is removed or replaced during a run;
  // the one on the file holds against a run elsewhere that reaches it through a link. A
  // directory that may be written but not read cannot be opened for its lock: the file's
  // lock does the work then.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    // On success the descriptor stays open for the rest of the process, and the kernel
    // drops the lock however the process ends.
    const int error = Lock(fd);
    if (error == EWOULDBLOCK) {
      Refuse(std::string(kSnapshotFileName) + " in this directory", fd);
      ::close(fd);
      return false;
    }
    if (error != 0) {
      ::close(fd);
      GoOnWithoutLock("this directory", error);
    }
  } else if (errno != EACCES) {
    GoOnWithoutLock("this directory", errno);
  }
  // A file that does not exist yet is made, and locked, only once the count has been read.
  return LockFileOrRefuse(false);
}

bool HoldSnapshotFile() { return LockFileOrRefuse(true); }

Leftover CutBack(int fd, off_t written, TornTail* torn) {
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
  if (::ftruncate(fd, end - written) == 0) return Leftover::kNothing;
  if (torn != nullptr) *torn = TornTail{end - written, end, info.st_dev, info.st_ino};
  return Leftover::kTorn;
}

bool TryCutBackAgain(int fd, const TornTail& torn) {
  if (torn.whole < 0) return true;  // nothing known to cut
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  // Another file in its place, or one emptied, cut or written since, is someone else's
  // doing: it is left as it is.
  if (info.st_dev != torn.device || info.st_ino != torn.inode || info.st_size != torn.end) {
    return true;
  }
  return ::ftruncate(fd, torn.whole) == 0;
}

AppendResult AppendWhole(const char* path, std::string_view bytes) {
  const int fd = ::open(path, kBlockFlags, 0666);
  if (fd < 0) return {errno};
  return WriteWhole(fd, bytes, nullptr);
}

void StartSnapshotFile() {
  const int fd = OpenEmptied();
  if (fd < 0) {
    snapshot.not_emptied = true;
    Failed("cannot create or empty ", errno, Leftover::kNothing);
    return;
  }
  snapshot.made = true;
  if (::close(fd) != 0) Failed("cannot create or empty ", errno, Leftover::kNothing);
}

void AppendSnapshotBlock(std::string_view block) {
  ++snapshot.tally.blocks;
  const AppendResult result =
      snapshot.not_emptied ? AppendIntoEmptyFile(block) : AppendToFile(block);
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

bool SnapshotFileReplaced() {
  // Another file put in the name's place during the run is seen only now: looking at every
  // step would cost a call per step.
  if (!snapshot.replaced && locks.file >= 0) {
    struct stat now {};
    struct stat held {};
    if (::fstat(locks.file, &held) == 0 &&
        (::stat(kSnapshotFileName, &now) != 0 || now.st_dev != held.st_dev ||
         now.st_ino != held.st_ino)) {
      WriteDiagnostic(std::string(kSnapshotFileName) + " was replaced or removed during the run",
                      "it does not hold all of the run's blocks");
      snapshot.replaced = true;
    }
  }
  return snapshot.replaced;
}

void ResetSnapshotTally() { snapshot = Snapshot{}; }

}  // namespace gas::text
