#include "native/snapshot_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "native/diagnostics.h"
#include "native/other_writers.h"
#include "native/snapshot_file.h"

namespace gas::native {

namespace {

// The parent of process pid, as /proc tells it, or 0.
long ParentOf(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses, the last ')'
  // ends it.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  long parent = 0;
  if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2) return 0;
  return parent;
}

// True when pid is the parent of this process, or its parent's parent, and so on: a lock
// that such a process holds was taken for this run, as `flock -x result.txt gas` does.
bool IsAncestor(long pid) {
  long at = ::getppid();
  for (int depth = 0; depth < 256 && at > 0; ++depth) {
    if (at == pid) return true;
    if (at == 1) return false;
    at = ParentOf(at);
  }
  return false;
}

// The process holding a lock on the file that fd is open on, as /proc/locks tells it, or 0;
// shared, where given, tells whether that lock is a shared one (a reader's).
long LockHolder(int fd, bool* shared = nullptr) {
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
      if (shared != nullptr) *shared = std::strcmp(access, "READ") == 0;
    }
  }
  return holder > 0 ? holder : 0;
}

void GoOnWithoutLock(SnapshotLocks& locks, const std::string& what, int error) {
  if (locks.told_without) return;
  locks.told_without = true;
  WriteDiagnostic("cannot lock " + what + " against a second run",
                  std::string(std::strerror(error)) + "; going on without the lock");
}

// Refuses the run because another process holds the lock on fd, open on the file of what
// (for a run) or locked (for anything else, such as `flock -s result.txt`), naming it as
// what it is: another run of this program, told by its name, or the program that holds it.
// A reader's shared lock asks writers to keep off as well, so it also refuses the run.
void Refuse(const std::string& what, const std::string& locked, int fd) {
  bool shared = false;
  const long holder = LockHolder(fd, &shared);
  if (holder <= 0) {
    WriteDiagnostic(locked + " is locked by another process", "nothing was run or written");
  } else if (CommandOf(holder) == CommandOf(::getpid())) {
    WriteDiagnostic(what + " is in use by another run (process " + std::to_string(holder) + ")",
                    "nothing was run or written");
  } else {
    const char* how = shared ? " is locked for reading by " : " is locked by ";
    WriteDiagnostic(locked + how + ProcessName(holder), "nothing was run or written");
  }
}

// Refuses the run when another program holds the file open for writing.
bool RefuseIfWrittenElsewhere(const SnapshotLocks& locks) {
  std::string who;
  if (!WrittenElsewhere(locks, who)) return true;
  WriteDiagnostic(std::string(kSnapshotFileName) + " is open for writing in " + who,
                  "nothing was run or written");
  return false;
}

// Opens the regular file that result.txt names, for its lock only: read-only where it may
// be read, or else write-only, never emptied; with create, made if it does not exist.
// Anything else (a FIFO, a device, a directory) is not opened, since even opening a FIFO
// to read would make the run a reader of its own blocks. Returns -1 for no file.
int OpenForLock(bool create, bool& readable, bool& created) {
  constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  struct stat info {};
  int fd = -1;
  readable = true;
  created = false;
  if (::stat(kSnapshotFileName, &info) == 0) {
    if (!S_ISREG(info.st_mode)) return -1;
    fd = ::open(kSnapshotFileName, O_RDONLY | kFlags);
  } else if (errno == ENOENT && create) {
    fd = ::open(kSnapshotFileName, O_RDONLY | O_CREAT | O_EXCL | kFlags, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(kSnapshotFileName, O_RDONLY | kFlags);
  }
  if (fd < 0) {
    readable = false;
    fd = ::open(kSnapshotFileName, O_WRONLY | (create ? O_CREAT : 0) | kFlags, 0666);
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
bool LockFile(SnapshotLocks& locks, bool create, int& refused) {
  refused = -1;
  bool readable = false;
  bool created = false;
  const int fd = OpenForLock(create, readable, created);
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
  const Lock taken = TakeLock(fd);
  if (taken == Lock::kHeld) {
    refused = fd;
    return false;
  }
  KeepLock(locks, taken, fd, info, readable, created);
  return true;
}

bool LockFileOrRefuse(SnapshotLocks& locks, bool create) {
  int refused = -1;
  if (LockFile(locks, create, refused)) return true;
  Refuse(kSnapshotFileName, kSnapshotFileName, refused);
  ::close(refused);
  return false;
}

// The process of another run of this program whose snapshot file fd is open on, as its
// lock tells, or 0: `gas > ../d1/result.txt` beside a run in d1.
long OtherRunsFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int probe = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (probe < 0) return 0;
  long other = 0;
  // A shared lock is refused only while someone holds the file's lock; taken, it goes
  // with the close at once.
  if (::flock(probe, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    const long holder = LockHolder(probe);
    if (holder > 0 && !IsAncestor(holder) && CommandOf(holder) == CommandOf(::getpid())) {
      other = holder;
    }
  }
  ::close(probe);
  return other;
}

}  // namespace

Lock TakeLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::kTaken;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Lock::kNoLocks;
    const long holder = LockHolder(fd);
    return holder > 0 && IsAncestor(holder) ? Lock::kForUs : Lock::kHeld;
  }
}

void KeepLock(SnapshotLocks& locks, Lock taken, int fd, const struct stat& info, bool readable,
              bool created) {
  if (taken == Lock::kNoLocks) GoOnWithoutLock(locks, kSnapshotFileName, errno);
  if (locks.file >= 0) ::close(locks.file);
  locks.file = fd;
  locks.device = info.st_dev;
  locks.inode = info.st_ino;
  locks.readable = readable;
  locks.created = created;
}

bool ReportGoesIntoSnapshotFile() {
  if (const long other = OtherRunsFile(STDOUT_FILENO); other > 0) {
    WriteDiagnostic(std::string("standard output is the ") + kSnapshotFileName +
                        " of another run (process " + std::to_string(other) + ")",
                    "nothing was run or written");
    return true;
  }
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

bool ClaimSnapshotFile(SnapshotFile& file) {
  // The lock on the directory holds however the file is removed or replaced during a run;
  // the one on the file holds against a run elsewhere that reaches it through a link. A
  // directory that may be written but not read cannot be opened for its lock: the file's
  // lock does the work then.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    switch (TakeLock(fd)) {
      case Lock::kHeld:
        Refuse(std::string(kSnapshotFileName) + " in this directory", "this directory", fd);
        ::close(fd);
        return false;
      case Lock::kNoLocks:
        GoOnWithoutLock(file.locks, "this directory", errno);
        ::close(fd);
        break;
      case Lock::kForUs:
        ::close(fd);
        break;
      case Lock::kTaken:
        // The descriptor stays open as long as the record, and the kernel drops the lock
        // however the process ends.
        file.locks.directory = fd;
        break;
    }
  } else if (errno != EACCES) {
    GoOnWithoutLock(file.locks, "this directory", errno);
  }
  // A file that does not exist yet is made, and locked, only once the count has been read.
  return LockFileOrRefuse(file.locks, false) && RefuseIfWrittenElsewhere(file.locks);
}

bool HoldSnapshotFile(SnapshotFile& file) {
  return LockFileOrRefuse(file.locks, true) && RefuseIfWrittenElsewhere(file.locks);
}

}  // namespace gas::native
