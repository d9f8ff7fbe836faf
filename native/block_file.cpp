#include "native/block_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// A block lost without a "cannot write" line: what became of the file was said already.
constexpr int kLostQuietly = -1;

// The buffer size the run gives a FIFO's pipe (half the usual 64 KiB), by which it knows
// the pipe again at the next block.
constexpr int kPipeMark = 32768;

// Sizes of the last blocks written into a FIFO, enough to cover the largest FIFO that an
// unprivileged user may have (1 MiB) in blocks of the smallest size (1301 bytes).
constexpr std::size_t kFifoHistory = 1024;

// The blocks written into a FIFO whose bytes may still wait in it unread: a block counts as
// delivered only once the FIFO shows that its bytes have been taken.
struct FifoHistory {
  std::array<std::uint32_t, kFifoHistory> sizes{};
  std::size_t next = 0;   // where the next size goes
  std::size_t count = 0;  // sizes held, the newest last, at most kFifoHistory

  void Add(std::size_t size) {
    sizes[next] = static_cast<std::uint32_t>(size);
    next = (next + 1) % kFifoHistory;
    if (count < kFifoHistory) ++count;
  }

  // The number of the newest blocks that unread bytes, the tail of the FIFO, reach into.
  std::size_t Reached(std::size_t unread) const {
    std::size_t blocks = 0;
    std::size_t at = next;
    while (unread > 0 && blocks < count) {
      at = (at + kFifoHistory - 1) % kFifoHistory;
      ++blocks;
      unread -= unread < sizes[at] ? unread : sizes[at];
    }
    return blocks;
  }

  // Forgets the blocks whose bytes have all been read.
  void Keep(std::size_t unread) { count = Reached(unread); }

  // The blocks still pending, forgotten: their bytes went with a reader that left.
  std::int64_t Lose() {
    const auto blocks = static_cast<std::int64_t>(count);
    count = 0;
    return blocks;
  }
};

// Each block opens the file, writes and closes it; nothing holds it open between blocks.
// The fstat of the descriptor each block opens shows, before the block goes in, another
// file under the name (a replacement, or a file made anew by someone else) and a length
// other than the run's own (another program has emptied, cut or written it).
struct Snapshot {
  SnapshotTally tally;
  bool failing = false;  // the last attempt failed
  int stretches = 0;     // stretches of failures so far, the current one included
  bool regular = false;  // the file is a regular file, whose length the run keeps
  off_t length = 0;      // the bytes of whole blocks this run has put into it
  off_t last = 0;        // the bytes of the last block put into it
  off_t maybe = 0;       // the bytes of a block whose close failed, there or not
  dev_t device = 0;      // the file the blocks go into
  ino_t inode = 0;
  bool known = false;         // the run has made or emptied a file: device and inode are set
  bool not_emptied = false;   // the file may still hold bytes that this run did not write
  bool gone = false;          // removed during the run, and no new one could be made yet
  bool given_up = false;      // the file holds what others wrote: no block goes into it
  bool disturbed = false;     // said: the file does not hold exactly the run's blocks
  bool torn = false;          // the file ends in part of a block that could not be cut off
  TornTail tail;              // where, while torn
  bool told_waiting = false;  // a full FIFO was said to be waited for
  FifoHistory fifo;           // blocks written into a FIFO and not yet seen read
  int pipe_mark = -1;         // the buffer size the run gave the FIFO's pipe, or -1
};

Snapshot snapshot;

// The locks against a second run, held until the process ends.
struct Locks {
  int file = -1;  // open on the file result.txt named when it was locked, or -1
  dev_t device = 0;
  ino_t inode = 0;
  bool readable = false;      // file is open for reading only, not for writing
  bool created = false;       // the run made the file when it locked it
  bool told_without = false;  // going on without a lock was said
};

Locks locks;

// True when the working directory has been removed, so that no file can be made in it.
bool DirectoryRemoved() {
  struct stat info {};
  return ::stat(".", &info) == 0 && info.st_nlink == 0;
}

std::string Reason(int error) {
  return error == ENOENT && DirectoryRemoved() ? "the working directory was removed"
                                               : std::strerror(error);
}

std::string FileReason(int error, Leftover left) {
  std::string why = Reason(error);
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

// Begins a stretch of failures, if none is under way; true when it is to be told.
bool BeginStretch() {
  const bool begins = !snapshot.failing;
  if (begins) ++snapshot.stretches;
  snapshot.failing = true;
  return begins;
}

void Failed(const char* what, int error, Leftover left) {
  const bool begins = BeginStretch();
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
}

// Says, once a run, that the file does not hold exactly the run's blocks.
void Disturbed(const std::string& what, const std::string& then) {
  if (!snapshot.disturbed) WriteDiagnostic(std::string(kSnapshotFileName) + " " + what, then);
  snapshot.disturbed = true;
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

// What came of taking the lock on a descriptor.
enum class Lock {
  kTaken,    // this run holds it now
  kForUs,    // a process that started this run holds it
  kHeld,     // another run holds it
  kNoLocks,  // the file system refuses locks (errno set)
};

Lock TakeLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::kTaken;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Lock::kNoLocks;
    const long holder = LockHolder(fd);
    return holder > 0 && IsAncestor(holder) ? Lock::kForUs : Lock::kHeld;
  }
}

void GoOnWithoutLock(const std::string& what, int error) {
  if (locks.told_without) return;
  locks.told_without = true;
  WriteDiagnostic("cannot lock " + what + " against a second run",
                  std::string(std::strerror(error)) + "; going on without the lock");
}

// The short name of process pid, as /proc tells it, or "".
std::string CommandOf(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The short name of process pid and its number, as "tee (process 1234)".
std::string ProcessName(long pid) {
  const std::string name = CommandOf(pid);
  return name.empty() ? "process " + std::to_string(pid)
                      : name + " (process " + std::to_string(pid) + ")";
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

// Looks through the open descriptors of the other processes it may see for one open for
// writing on the file device:inode; sets who to that process. False when none is found.
bool FindWriter(dev_t device, ino_t inode, std::string& who) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  const long self = ::getpid();
  bool found = false;
  while (!found) {
    const dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(process->d_name, &end, 10);
    if (end == process->d_name || *end != '\0' || pid == self) continue;
    const std::string fds = "/proc/" + std::string(process->d_name) + "/fd";
    DIR* open_files = ::opendir(fds.c_str());
    if (open_files == nullptr) continue;
    while (const dirent* entry = ::readdir(open_files)) {
      if (entry->d_name[0] == '.') continue;
      const std::string link = fds + "/" + entry->d_name;
      struct stat target {};
      struct stat held {};
      // The link's own mode tells how the descriptor was opened: w for writing.
      if (::stat(link.c_str(), &target) == 0 && target.st_dev == device && target.st_ino == inode &&
          ::lstat(link.c_str(), &held) == 0 && (held.st_mode & S_IWUSR) != 0) {
        who = ProcessName(pid);
        found = true;
        break;
      }
    }
    ::closedir(open_files);
  }
  ::closedir(processes);
  return found;
}

// True when another program holds the regular file that result.txt names open for
// writing, as `gas | tee result.txt` does; who then names it if it can be seen. A read
// lease can be had only while nobody has the file open for writing; where the run may not
// take a lease (a file of another user), the other processes' descriptors tell. Called
// while this run holds no descriptor of its own open for writing on the file.
bool WrittenElsewhere(std::string& who) {
  struct stat info {};
  // Anything but a regular file is not opened: a FIFO opened to read would take blocks.
  if (::stat(kSnapshotFileName, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  who.clear();
  // The run's own descriptor for its lock, open for writing where the file may not be
  // read, would stand in the lease's way: then only the descriptors tell.
  if (locks.file >= 0 && !locks.readable && info.st_dev == locks.device &&
      info.st_ino == locks.inode) {
    return FindWriter(info.st_dev, info.st_ino, who);
  }
  const int fd = ::open(kSnapshotFileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // A lease is broken by a signal to its holder, SIGIO, which would end the run: it is
  // ignored while the lease is held, for the two calls that take and give it back.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  const bool held_signal = ::sigaction(SIGIO, &ignore, &before) == 0;
  const bool leased = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  const int error = errno;
  if (leased) static_cast<void>(::fcntl(fd, F_SETLEASE, F_UNLCK));
  if (held_signal) ::sigaction(SIGIO, &before, nullptr);
  ::close(fd);
  if (leased) return false;
  if (FindWriter(info.st_dev, info.st_ino, who)) return true;
  if (error == EAGAIN) who = "another program";
  return error == EAGAIN;
}

// Refuses the run when another program holds the file open for writing.
bool RefuseIfWrittenElsewhere() {
  std::string who;
  if (!WrittenElsewhere(who)) return true;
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

// After TakeLock on fd has not found the lock held: fd, open on the file of info, is the
// descriptor that keeps the lock from now on, in place of the one before; where the file
// system has no locks, that is said once and the run goes on without.
void KeepLock(Lock taken, int fd, const struct stat& info, bool readable, bool created) {
  if (taken == Lock::kNoLocks) GoOnWithoutLock(kSnapshotFileName, errno);
  if (locks.file >= 0) ::close(locks.file);
  locks.file = fd;
  locks.device = info.st_dev;
  locks.inode = info.st_ino;
  locks.readable = readable;
  locks.created = created;
}

// Locks the file that result.txt names now, in place of the one locked before. Returns
// false when another run holds it; refused is then left open on it, for the message.
bool LockFile(bool create, int& refused) {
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
  KeepLock(taken, fd, info, readable, created);
  return true;
}

bool LockFileOrRefuse(bool create) {
  int refused = -1;
  if (LockFile(create, refused)) return true;
  Refuse(kSnapshotFileName, kSnapshotFileName, refused);
  ::close(refused);
  return false;
}

// Makes the file fd was just opened on (by emptying or creating it) the one the blocks go
// into. A regular file other than the one locked (made anew, or put in place of one that
// could not be written) is locked first; when another run holds it, it is left to that
// run: fd is closed, and false returned with errno 0.
bool Adopt(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  snapshot.regular = S_ISREG(info.st_mode);
  snapshot.length = snapshot.regular ? info.st_size : 0;
  snapshot.last = 0;
  snapshot.maybe = 0;
  snapshot.device = info.st_dev;
  snapshot.inode = info.st_ino;
  snapshot.known = true;
  snapshot.torn = false;
  if (!snapshot.regular || (info.st_dev == locks.device && info.st_ino == locks.inode)) {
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
    snapshot.given_up = true;
    Disturbed("was taken by another run during this one", "no more blocks go into it");
    errno = 0;
    return false;
  }
  KeepLock(taken, lock, info, readable, false);
  return true;
}

// The result of a block that did not go in: an errno, or kLostQuietly.
int Lost(int error) { return error != 0 ? error : kLostQuietly; }

// Called when the file the blocks go into has lost its name: makes a new one if the name
// is free, and never takes over one that someone has put in its place. Returns the new
// file's descriptor, or -1 with error set to an errno or kLostQuietly.
int MakeAnew(int& error) {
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
    const bool was_gone = snapshot.gone;
    snapshot.gone = false;
    if (!Adopt(fd)) {
      error = Lost(errno);
      return -1;
    }
    if (!was_gone) {
      Disturbed("was removed during the run", "a new one is made, holding the blocks from here on");
    }
    return fd;
  }
  error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(kSnapshotFileName, &info) == 0 && S_ISREG(info.st_mode)) {
    snapshot.given_up = true;
    snapshot.gone = false;
    Disturbed("was replaced during the run",
              "no more blocks go into the file that has its name now");
    error = kLostQuietly;
    return -1;
  }
  if (snapshot.gone) return -1;  // still no file: the stretch of failures goes on
  snapshot.gone = true;
  Disturbed("was removed during the run, and no new one can be made", Reason(error));
  static_cast<void>(BeginStretch());  // told already
  error = kLostQuietly;
  return -1;
}

// With fd, open on the file for a block, closed for a moment: asks whether another program
// holds the file open for writing, and opens it again. Returns the new descriptor, or -1
// (and gives the file up) when another program writes it.
int NoOtherWriter(int fd) {
  ::close(fd);
  std::string who;
  const bool written = WrittenElsewhere(who);
  const int again = ::open(kSnapshotFileName, kBlockFlags & ~O_CREAT);
  struct stat info {};
  if (written || again < 0 || ::fstat(again, &info) != 0 || info.st_dev != snapshot.device ||
      info.st_ino != snapshot.inode) {
    if (again >= 0) ::close(again);
    snapshot.given_up = true;
    Disturbed(written ? "was emptied by " + who + " during the run"
                      : "was emptied and replaced during the run",
              "no more blocks go into it");
    return -1;
  }
  return again;
}

// Gives the file up after another program's bytes: no block is to follow them.
int GiveUp(int fd, const std::string& what) {
  ::close(fd);
  if (!snapshot.given_up) {
    snapshot.given_up = true;
    Disturbed(what, "no more blocks go into it");
  }
  return -1;
}

// Before a block goes into the regular file just opened on fd: the name still leads to the
// run's file, the file holds nothing but whole blocks of this run, and any torn tail is
// cut first. Returns fd (or a descriptor in its place) when the block may go in, else -1
// with error set, fd closed.
int Check(int fd, const struct stat& opened, int& error) {
  if (opened.st_dev != snapshot.device || opened.st_ino != snapshot.inode) {
    // Renamed over the run's file, or made anew by someone else after a removal: not the
    // run's, and never written.
    ::close(fd);
    snapshot.given_up = true;
    Disturbed("was replaced during the run",
              "no more blocks go into the file that has its name now");
    error = kLostQuietly;
    return -1;
  }
  off_t size = opened.st_size;
  if (snapshot.torn) {
    // The tail is cut only where the file still ends where the failed write left it;
    // anything else is someone else's doing, and seen as that below.
    struct stat info {};
    if (!TryCutBackAgain(fd, snapshot.tail) || ::fstat(fd, &info) != 0) {
      error = errno;
      ::close(fd);
      return -1;
    }
    snapshot.torn = false;
    size = info.st_size;
  }
  if (size == snapshot.length) return fd;
  if (snapshot.maybe > 0 && size == snapshot.length + snapshot.maybe) {
    // The block whose close failed did arrive.
    snapshot.length = size;
    snapshot.maybe = 0;
    return fd;
  }
  // Emptied, as by `: > result.txt`, and left: whole blocks go on from here. Emptied just
  // before the last block went in, it holds that block alone.
  if (size == 0 || size == snapshot.last) {
    const int again = NoOtherWriter(fd);
    if (again < 0) {
      error = kLostQuietly;
      return -1;
    }
    snapshot.length = size;
    snapshot.maybe = 0;
    Disturbed("was emptied by another program during the run", "it holds the blocks from here on");
    return again;
  }
  error = kLostQuietly;
  return GiveUp(fd, "was written or cut by another program during the run");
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

// The bytes waiting unread in the FIFO that fd is open on, or -1 where it cannot tell.
int Unread(int fd) {
  int unread = 0;
  return ::ioctl(fd, FIONREAD, &unread) == 0 ? unread : -1;
}

// At a block's open of a FIFO: the blocks whose bytes the reader has taken since are
// delivered. A FIFO that every reader and writer had left in between is a new pipe, and
// what waited in the old one went with it; the run tells the two apart by the buffer
// size it gives each pipe it finds, one other than the one the pipe came with.
void NoteFifo(int fd) {
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  if (size < 0 || size != snapshot.pipe_mark) {
    snapshot.tally.lost += snapshot.fifo.Lose();
    const int mark = size == kPipeMark ? kPipeMark / 2 : kPipeMark;
    // Where the size cannot be set, every open counts as a new pipe's.
    snapshot.pipe_mark = size < 0 ? -1 : ::fcntl(fd, F_SETPIPE_SZ, mark);
    if (snapshot.pipe_mark == size) snapshot.pipe_mark = -1;
    return;
  }
  const int unread = Unread(fd);
  if (unread >= 0) snapshot.fifo.Keep(static_cast<std::size_t>(unread));
}

// Opens the file for the next block and checks it. Returns the descriptor, or -1 with
// error set to an errno or kLostQuietly.
int OpenForBlock(int& error) {
  if (snapshot.not_emptied) {
    // While the file may still hold what was there before the run, a block goes in only
    // once it holds nothing else: one after the bytes of an earlier run would put every
    // later block out of line.
    const int fd = OpenEmptied();
    if (fd < 0 || !Adopt(fd)) {
      error = Lost(errno);
      return -1;
    }
    snapshot.not_emptied = false;
    return fd;
  }
  if (snapshot.gone) return MakeAnew(error);
  // Once made, the file is opened without creating it, so that a removal is seen.
  const int fd =
      ::open(kSnapshotFileName, snapshot.known ? kBlockFlags & ~O_CREAT : kBlockFlags, 0666);
  if (fd < 0) {
    error = errno;
    if (error == ENOENT && snapshot.known) return MakeAnew(error);
    // A FIFO without a reader: the blocks that waited in it went with the last reader.
    if (error == ENXIO) snapshot.tally.lost += snapshot.fifo.Lose();
    return -1;
  }
  struct stat info {};
  if (LookAt(fd, info) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  if (!snapshot.known) {
    if (!Adopt(fd)) {
      error = Lost(errno);
      return -1;
    }
    return fd;
  }
  if (S_ISREG(info.st_mode) || snapshot.regular) return Check(fd, info, error);
  if (S_ISFIFO(info.st_mode)) NoteFifo(fd);
  return fd;
}

// Where a block just appended to the regular file landed. O_APPEND puts it at the end of
// the file as it is at the moment of the write, and another program may have appended to it,
// cut or emptied it after the block's check.
enum class Landing {
  kInPlace,    // just after the run's blocks
  kAlone,      // at the start of a file emptied since the check
  kElsewhere,  // after bytes that are not the run's blocks, or where cannot be told
};

// Tells where the block of size bytes, just written on fd, landed; end is set to the offset
// just after it, or -1 where that cannot be learnt. The descriptor's offset after the
// write is that end: one cheap call, and nobody else's writes move it.
Landing WhereLanded(int fd, off_t size, off_t& end) {
  const off_t expected = snapshot.length + size;
  end = ::lseek(fd, 0, SEEK_CUR);
  if (end < 0) {
    // The file's length tells instead, as long as nobody has written after the block.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size == expected) {
      end = expected;
      return Landing::kInPlace;
    }
    return Landing::kElsewhere;
  }
  if (end == expected) return Landing::kInPlace;
  return end == size ? Landing::kAlone : Landing::kElsewhere;
}

// Appends a block to the file: one open, one statx, one write, one close. A write that
// fails or falls short is cut back to the length before it; when that cut fails the tail
// is kept, and no block goes in until a later one has cut it.
AppendResult AppendToFile(std::string_view block) {
  AppendResult result;
  if (snapshot.given_up) {
    result.error = kLostQuietly;
    return result;
  }
  const int fd = OpenForBlock(result.error);
  if (fd < 0) return result;
  std::size_t done = 0;
  // A full FIFO is waited for as WaitForReader does, saying so once.
  result.error = WriteAll(fd, block.data(), block.size(), done, WaitForReader);
  const bool fifo = !snapshot.regular;
  if (result.error != 0 && done > 0 && snapshot.regular) {
    result.left = CutBack(fd, snapshot.length, static_cast<off_t>(done), &snapshot.tail);
    snapshot.torn = result.left == Leftover::kTorn;
    if (result.left == Leftover::kChanged) {
      snapshot.given_up = true;
      snapshot.disturbed = true;
    }
  }
  Landing landing = Landing::kInPlace;
  Leftover cut = Leftover::kNothing;
  if (result.error == 0 && snapshot.regular) {
    const auto size = static_cast<off_t>(block.size());
    off_t end = -1;
    landing = WhereLanded(fd, size, end);
    // A block after another program's bytes would put every later one out of line: it is
    // cut off again, as long as the file still ends with it.
    if (landing == Landing::kElsewhere) {
      cut = end < 0 ? Leftover::kUnknown : CutBack(fd, end - size, size);
    } else if (landing == Landing::kAlone) {
      snapshot.length = 0;
    }
  }
  if (result.error == EPIPE && fifo) {
    // The reader left: what it left unread in the FIFO goes with it, the part of this
    // block aside.
    const int unread = Unread(fd);
    if (unread > 0) {
      const auto left = static_cast<std::size_t>(unread);
      snapshot.fifo.Keep(left > done ? left - done : 0);
    }
    snapshot.tally.lost += snapshot.fifo.Lose();
  }
  if (result.error == 0 && fifo) {
    // A reader at work has taken the bytes by now, or most of them: the blocks it has taken
    // are delivered, the rest wait with the block just written.
    snapshot.fifo.Add(block.size());
    const int unread = Unread(fd);
    if (unread >= 0) snapshot.fifo.Keep(static_cast<std::size_t>(unread));
  }
  // A failed close may mean that the data never arrived. The descriptor is gone all the
  // same, and cutting the file by name could remove a block that did arrive or cut a
  // file that has taken the name since, so the loss is only told.
  const bool closed = ::close(fd) == 0;
  if (landing == Landing::kElsewhere) {
    snapshot.given_up = true;
    Disturbed("was written or cut by another program during the run",
              cut == Leftover::kNothing
                  ? "no more blocks go into it"
                  : "no more blocks go into it, and the block that went in after its bytes "
                    "could not be cut off");
    result.error = kLostQuietly;
    return result;
  }
  if (result.error == 0) {
    if (!closed) {
      result.error = errno;
      result.left = Leftover::kUnknown;
      if (snapshot.regular) snapshot.maybe = static_cast<off_t>(block.size());
    } else if (snapshot.regular) {
      snapshot.last = static_cast<off_t>(block.size());
      snapshot.length += snapshot.last;
    }
  }
  if (landing == Landing::kAlone) {
    // Emptied between the block's check and its write: the block is whole at the file's
    // start, and whole blocks go on from there unless the program that emptied it still
    // holds it open for writing.
    if (std::string who; WrittenElsewhere(who)) {
      snapshot.given_up = true;
      Disturbed("was emptied by " + who + " during the run", "no more blocks go into it");
    } else {
      Disturbed("was emptied by another program during the run",
                "it holds the blocks from here on");
    }
  }
  return result;
}

}  // namespace

namespace {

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

bool ClaimSnapshotFile() {
  // The lock on the directory holds however the file is removed or replaced during a run;
  // the one on the file holds against a run elsewhere that reaches it through a link. A
  // directory that may be written but not read cannot be opened for its lock: the file's
  // lock does the work then.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    // On success the descriptor stays open for the rest of the process, and the kernel
    // drops the lock however the process ends.
    switch (TakeLock(fd)) {
      case Lock::kHeld:
        Refuse(std::string(kSnapshotFileName) + " in this directory", "this directory", fd);
        ::close(fd);
        return false;
      case Lock::kNoLocks:
        GoOnWithoutLock("this directory", errno);
        ::close(fd);
        break;
      case Lock::kForUs:
        ::close(fd);
        break;
      case Lock::kTaken:
        break;
    }
  } else if (errno != EACCES) {
    GoOnWithoutLock("this directory", errno);
  }
  // A file that does not exist yet is made, and locked, only once the count has been read.
  return LockFileOrRefuse(false) && RefuseIfWrittenElsewhere();
}

bool HoldSnapshotFile() { return LockFileOrRefuse(true) && RefuseIfWrittenElsewhere(); }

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

void StartSnapshotFile() {
  snapshot.known = false;
  struct stat info {};
  if (::stat(kSnapshotFileName, &info) == 0 && S_ISFIFO(info.st_mode)) {
    // A FIFO cannot be emptied, and an open and close before the first block would tell a
    // reader waiting on it that its input has ended.
    snapshot.regular = false;
    snapshot.device = info.st_dev;
    snapshot.inode = info.st_ino;
    snapshot.known = true;
    return;
  }
  const int fd = OpenEmptied();
  if (fd < 0) {
    const int error = errno;
    // A file that this run made for its lock and cannot write is not left behind.
    if (locks.created && locks.file >= 0 && ::stat(kSnapshotFileName, &info) == 0 &&
        info.st_dev == locks.device && info.st_ino == locks.inode && info.st_size == 0) {
      ::unlink(kSnapshotFileName);
      locks.created = false;
    }
    snapshot.not_emptied = true;
    Failed("cannot create or empty ", error, Leftover::kNothing);
    return;
  }
  if (!Adopt(fd)) {
    snapshot.not_emptied = errno != 0;
    return;
  }
  if (::close(fd) != 0) Failed("cannot create or empty ", errno, Leftover::kNothing);
}

void AppendSnapshotBlock(std::string_view block) {
  ++snapshot.tally.blocks;
  const AppendResult result = AppendToFile(block);
  if (result.error != 0) {
    ++snapshot.tally.lost;
    if (result.error == kLostQuietly) {
      static_cast<void>(BeginStretch());
    } else {
      Failed("cannot write ", result.error, result.left);
    }
    return;
  }
  if (snapshot.failing && snapshot.stretches <= kToldStretches) {
    WriteDiagnostic(std::string(kSnapshotFileName) +
                    " can be written again; blocks are appended again");
  }
  snapshot.failing = false;
}

SnapshotTally SnapshotCounts() { return snapshot.tally; }

bool SnapshotFileInQuestion() {
  return snapshot.known && snapshot.regular && !snapshot.given_up && !snapshot.disturbed;
}

bool FinishSnapshotFile() {
  if (!snapshot.known || !snapshot.regular || snapshot.given_up) return snapshot.disturbed;
  // What was done to the file after the last block is seen only now: looking at every step
  // would cost a call per step.
  if (snapshot.torn) {
    // A last try at the torn tail, in the run's file only.
    const int fd = ::open(kSnapshotFileName, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_dev == snapshot.device &&
        info.st_ino == snapshot.inode && TryCutBackAgain(fd, snapshot.tail)) {
      snapshot.torn = false;
    }
    if (fd >= 0) ::close(fd);
  }
  struct stat now {};
  const off_t tail = snapshot.torn ? snapshot.tail.end - snapshot.tail.whole : 0;
  if (::stat(kSnapshotFileName, &now) != 0 || now.st_dev != snapshot.device ||
      now.st_ino != snapshot.inode) {
    Disturbed("was replaced or removed during the run", "it does not hold all of the run's blocks");
  } else if (now.st_size != snapshot.length + tail &&
             now.st_size != snapshot.length + snapshot.maybe) {
    Disturbed("was written, cut or emptied by another program during the run",
              "it does not hold exactly the run's blocks");
  } else if (std::string who; WrittenElsewhere(who)) {
    Disturbed("is open for writing in " + who, "it may not hold exactly the run's blocks");
  }
  return snapshot.disturbed;
}

void ResetSnapshotTally() { snapshot = Snapshot{}; }

}  // namespace gas::text
