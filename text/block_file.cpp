#include "text/block_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "text/diagnostics.h"
#include "text/ready.h"

namespace gas::text {

namespace {

struct Snapshot {
  SnapshotTally tally;
  bool failing = false;  // the last attempt failed
  bool ever_failed = false;
};

Snapshot snapshot;

std::string FileReason(int error, bool torn) {
  std::string why = std::strerror(error);
  if (torn) why += " (and it could not be cut back: the file may end in a partial block)";
  return why;
}

void Failed(const char* what, int error, bool torn) {
  if (!snapshot.failing || torn) {
    std::string message = what;
    message += kSnapshotFileName;
    if (snapshot.ever_failed && !snapshot.failing) message += " again";
    WriteDiagnostic(message, FileReason(error, torn));
  }
  snapshot.failing = true;
  snapshot.ever_failed = true;
}

int CloseKeepingError(int fd, int error) {
  if (::close(fd) != 0 && error == 0) return errno;
  return error;
}

}  // namespace

int AppendWhole(const char* path, std::string_view bytes, bool& torn) {
  torn = false;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;

  std::size_t done = 0;
  int error = WriteAll(fd, bytes.data(), bytes.size(), done);
  // The length before the write is only needed when the write fails, so a step costs no
  // more than open, write and close. O_APPEND put the bytes at the end of the file and
  // left the offset just after them, which tells where they began.
  if (error != 0 && done > 0) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat info {};
    if (end < 0 || ::fstat(fd, &info) != 0) {
      torn = true;
    } else if (S_ISREG(info.st_mode)) {  // a device such as /dev/full has no length
      const auto written = static_cast<off_t>(done);
      torn = end < written || ::ftruncate(fd, end - written) != 0;
    }
  }

  const int close_error = CloseKeepingError(fd, 0);
  if (error == 0 && close_error != 0) {
    // A failed close may mean the data never arrived. The whole block was written, so it
    // is the end of the file: cut it off by name.
    error = close_error;
    struct stat info {};
    const auto written = static_cast<off_t>(bytes.size());
    if (::stat(path, &info) != 0) {
      torn = true;
    } else if (S_ISREG(info.st_mode)) {
      torn = info.st_size < written || ::truncate(path, info.st_size - written) != 0;
    }
  }
  return error;
}

void StartSnapshotFile() {
  const int fd = ::open(kSnapshotFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int error = fd < 0 ? errno : CloseKeepingError(fd, 0);
  if (error != 0) Failed("cannot create or empty ", error, false);
}

void AppendSnapshotBlock(std::string_view block) {
  ++snapshot.tally.blocks;
  bool torn = false;
  const int error = AppendWhole(kSnapshotFileName, block, torn);
  if (error != 0) {
    ++snapshot.tally.lost;
    Failed("cannot write ", error, torn);
    return;
  }
  if (snapshot.failing) {
    WriteDiagnostic(std::string(kSnapshotFileName) +
                    " can be written again; blocks are appended again");
  }
  snapshot.failing = false;
}

SnapshotTally SnapshotCounts() { return snapshot.tally; }

void ResetSnapshotTally() { snapshot = Snapshot{}; }

}  // namespace gas::text
