// Preloaded into the program by the whole-program tests, to make calls fail that fail only
// on some systems. GAS_FAIL_CLOSE=n: the n-th close of a descriptor opened on result.txt
// closes it and then reports EIO, as a close can on a network file system whose write
// back failed, though the bytes may well have arrived. GAS_FAIL_DEVNULL=1: every open of
// /dev/null fails with ENOENT, as in a container without it. GAS_FAIL_FLOCK=1: flock fails
// with ENOLCK, as on a file system without locks. GAS_FAIL_WRITE=n: the n-th write to
// result.txt takes only half of its bytes, and the write after it on that descriptor fails
// with ENOSPC, as on a device that fills up in the middle of a block. GAS_FAIL_TRUNCATE=n:
// the first n calls of ftruncate on result.txt fail with EIO. GAS_FAIL_FSTAT_AFTER_SHORT=n:
// the n calls of fstat on result.txt that follow that half write fail with EIO, as on a
// file system whose getattr fails. GAS_FAIL_LSEEK=1: every lseek on result.txt fails with
// EIO. GAS_FAIL_EMPTY=n: the first n opens of result.txt that would empty it fail with
// EPERM, as for an append-only file. GAS_FULL_WHILE=path: while path exists, every write to
// result.txt fails with ENOSPC and writes nothing, as on a device that is full for a while.
// GAS_APPEND_BEFORE_WRITE=n, GAS_CUT_BEFORE_WRITE=n, GAS_EMPTY_BEFORE_WRITE=n: just before
// the n-th write to result.txt, after the program has looked at the file, another
// descriptor appends "INTRUDER\n" to it, cuts it to 1000 bytes or empties it, as another
// program may at that moment (`echo INTRUDER >> result.txt`, `truncate -s 1000`, `: >`).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTracked = 1024;
bool on_result[kTracked];  // descriptors open on result.txt
long closes = 0;
long writes = 0;
long arriving = 0;  // writes to result.txt so far, each counted as it arrives
long truncates = 0;
long empties = 0;
long fstats_to_fail = 0;   // fstat calls still to fail after the half write
int full_after_half = -1;  // the descriptor whose next write fails

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool EndsWith(const char* s, const char* tail) {
  const std::size_t n = std::strlen(s);
  const std::size_t m = std::strlen(tail);
  return n >= m && std::strcmp(s + n - m, tail) == 0;
}

long Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

int Open(const char* name, const char* path, int flags, mode_t mode) {
  if (Setting("GAS_FAIL_DEVNULL") != 0 && std::strcmp(path, "/dev/null") == 0) {
    errno = ENOENT;
    return -1;
  }
  if ((flags & O_TRUNC) != 0 && EndsWith(path, "result.txt") &&
      ++empties <= Setting("GAS_FAIL_EMPTY")) {
    errno = EPERM;
    return -1;
  }
  const int fd = Next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
  if (fd >= 0 && fd < kTracked) on_result[fd] = EndsWith(path, "result.txt");
  return fd;
}

mode_t ModeOf(int flags, std::va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

// open and open64 take the same arguments; each hands them to Open under its own name.
#define GAS_SHIM_OPEN(name)                               \
  extern "C" int name(const char* path, int flags, ...) { \
    std::va_list args;                                    \
    va_start(args, flags);                                \
    const mode_t mode = ModeOf(flags, args);              \
    va_end(args);                                         \
    return Open(#name, path, flags, mode);                \
  }
GAS_SHIM_OPEN(open)
GAS_SHIM_OPEN(open64)
#undef GAS_SHIM_OPEN

extern "C" int close(int fd) {
  const bool tracked = fd >= 0 && fd < kTracked && on_result[fd];
  if (tracked) on_result[fd] = false;
  const int result = Next<int (*)(int)>("close")(fd);
  if (tracked && ++closes == Setting("GAS_FAIL_CLOSE") && result == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}

extern "C" int flock(int fd, int operation) {
  if (Setting("GAS_FAIL_FLOCK") != 0) {
    errno = ENOLCK;
    return -1;
  }
  return Next<int (*)(int, int)>("flock")(fd, operation);
}

namespace {

// Acts on the file that fd is open on through a descriptor of its own, as another program.
void Intrude(int fd, ssize_t (*write_next)(int, const void*, size_t)) {
  ++arriving;
  const bool append = arriving == Setting("GAS_APPEND_BEFORE_WRITE");
  const bool cut = arriving == Setting("GAS_CUT_BEFORE_WRITE");
  const bool empty = arriving == Setting("GAS_EMPTY_BEFORE_WRITE");
  if (!append && !cut && !empty) return;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int other =
      Next<int (*)(const char*, int, ...)>("open")(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (other < 0) return;
  if (append) {
    static constexpr char kIntruder[] = "INTRUDER\n";
    static_cast<void>(write_next(other, kIntruder, sizeof kIntruder - 1));
  }
  if (cut || empty) {
    static_cast<void>(Next<int (*)(int, off_t)>("ftruncate")(other, cut ? 1000 : 0));
  }
  Next<int (*)(int)>("close")(other);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd >= 0 && fd < kTracked && on_result[fd]) {
    Intrude(fd, next);
    const char* full_while = std::getenv("GAS_FULL_WHILE");
    if (full_while != nullptr && ::access(full_while, F_OK) == 0) {
      errno = ENOSPC;
      return -1;
    }
    if (fd == full_after_half) {
      full_after_half = -1;
      errno = ENOSPC;
      return -1;
    }
    if (++writes == Setting("GAS_FAIL_WRITE") && size > 1) {
      full_after_half = fd;
      fstats_to_fail = Setting("GAS_FAIL_FSTAT_AFTER_SHORT");
      return next(fd, data, size / 2);
    }
  }
  return next(fd, data, size);
}

namespace {

int Truncate(const char* name, int fd, off_t length) {
  const bool tracked = fd >= 0 && fd < kTracked && on_result[fd];
  if (tracked && ++truncates <= Setting("GAS_FAIL_TRUNCATE")) {
    errno = EIO;
    return -1;
  }
  return Next<int (*)(int, off_t)>(name)(fd, length);
}

}  // namespace

extern "C" int ftruncate(int fd, off_t length) { return Truncate("ftruncate", fd, length); }

extern "C" int ftruncate64(int fd, off_t length) { return Truncate("ftruncate64", fd, length); }

namespace {

bool Tracked(int fd) { return fd >= 0 && fd < kTracked && on_result[fd]; }

// Whether this fstat of fd is one of those that are to fail; errno is then EIO.
bool FstatFails(int fd) {
  if (!Tracked(fd) || fstats_to_fail <= 0) return false;
  --fstats_to_fail;
  errno = EIO;
  return true;
}

}  // namespace

extern "C" int fstat(int fd, struct stat* info) {
  if (FstatFails(fd)) return -1;
  return Next<int (*)(int, struct stat*)>("fstat")(fd, info);
}

extern "C" int fstat64(int fd, struct stat64* info) {
  if (FstatFails(fd)) return -1;
  return Next<int (*)(int, struct stat64*)>("fstat64")(fd, info);
}

extern "C" off_t lseek(int fd, off_t offset, int whence) {
  if (Tracked(fd) && Setting("GAS_FAIL_LSEEK") != 0) {
    errno = EIO;
    return -1;
  }
  return Next<off_t (*)(int, off_t, int)>("lseek")(fd, offset, whence);
}

extern "C" off64_t lseek64(int fd, off64_t offset, int whence) {
  if (Tracked(fd) && Setting("GAS_FAIL_LSEEK") != 0) {
    errno = EIO;
    return -1;
  }
  return Next<off64_t (*)(int, off64_t, int)>("lseek64")(fd, offset, whence);
}
