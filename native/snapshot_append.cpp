#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "native/cut_back.h"
#include "native/other_writers.h"
#include "native/ready.h"
#include "native/snapshot_fifo.h"
#include "native/snapshot_file.h"
#include "native/snapshot_messages.h"
#include "native/snapshot_open.h"

namespace gas::native {

namespace {

struct AppendResult {
  int error = 0;  // 0, an errno of the failure, or kLostQuietly
  Leftover left = Leftover::kNothing;
};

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
Landing WhereLanded(const SnapshotFile& file, int fd, off_t size, off_t& end) {
  const off_t expected = file.length + size;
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

// After the write of a block into the regular file on fd: a write that failed after done
// bytes is cut back to the length before it, and when that cut fails the tail is kept, so
// that no block goes in until a later one has cut it. A whole block is looked for where
// it landed; one after another program's bytes would put every later one out of line, so
// it is cut off again, as long as the file still ends with it (cut tells how that went).
Landing AfterWrite(SnapshotFile& file, int fd, std::size_t size, std::size_t done,
                   AppendResult& result, Leftover& cut) {
  if (result.error != 0) {
    if (done > 0) {
      result.left = CutBack(fd, file.length, static_cast<off_t>(done), &file.tail);
      file.torn = result.left == Leftover::kTorn;
      if (result.left == Leftover::kChanged) {
        file.given_up = true;
        file.disturbed = true;
      }
    }
    return Landing::kInPlace;
  }
  off_t end = -1;
  const auto block = static_cast<off_t>(size);
  const Landing landing = WhereLanded(file, fd, block, end);
  if (landing == Landing::kElsewhere) {
    cut = end < 0 ? Leftover::kUnknown : CutBack(fd, end - block, block);
  } else if (landing == Landing::kAlone) {
    file.length = 0;
  }
  return landing;
}

// After the close of the block's descriptor (closed tells how it went), for a block that
// did not land after another program's bytes: the run's length grows by a block that went
// in, and a failed close leaves the block's bytes in question. A file emptied between the
// block's check and its write holds the block whole at its start, and whole blocks go on
// from there unless the program that emptied it still holds it open for writing.
void AfterClose(SnapshotFile& file, std::size_t size, bool closed, Landing landing,
                AppendResult& result) {
  if (result.error == 0) {
    if (!closed) {
      // A failed close may mean that the data never arrived. The descriptor is gone all
      // the same, and cutting the file by name could remove a block that did arrive or cut
      // a file that has taken the name since, so the loss is only told.
      result.error = errno;
      result.left = Leftover::kUnknown;
      if (file.regular) file.maybe = static_cast<off_t>(size);
    } else if (file.regular) {
      file.last = static_cast<off_t>(size);
      file.length += file.last;
    }
  }
  if (landing != Landing::kAlone) return;
  if (std::string who; WrittenElsewhere(file.locks, who)) {
    file.given_up = true;
    Disturbed(file, "was emptied by " + who + " during the run", "no more blocks go into it");
  } else {
    Disturbed(file, "was emptied by another program during the run",
              "it holds the blocks from here on");
  }
}

// Appends a block to the file: one open, one statx, one write, one lseek (where the block
// landed), one close.
AppendResult AppendToFile(SnapshotFile& file, std::string_view block) {
  AppendResult result;
  if (file.given_up) {
    result.error = kLostQuietly;
    return result;
  }
  const int fd = OpenForBlock(file, result.error);
  if (fd < 0) return result;
  std::size_t done = 0;
  // A full FIFO is waited for as WaitForReader does, saying so once.
  result.error = WriteAll(fd, block.data(), block.size(), done, WaitForReader, &file.fifo);
  Landing landing = Landing::kInPlace;
  Leftover cut = Leftover::kNothing;
  if (file.regular) {
    landing = AfterWrite(file, fd, block.size(), done, result, cut);
  } else if (result.error == EPIPE) {
    NoteReaderGone(file, fd, done);
  } else if (result.error == 0) {
    NoteFifoBlock(file, fd, block.size());
  }
  const bool closed = ::close(fd) == 0;
  if (landing == Landing::kElsewhere) {
    file.given_up = true;
    Disturbed(file, "was written or cut by another program during the run",
              cut == Leftover::kNothing
                  ? "no more blocks go into it"
                  : "no more blocks go into it, and the block that went in after its bytes "
                    "could not be cut off");
    result.error = kLostQuietly;
    return result;
  }
  AfterClose(file, block.size(), closed, landing, result);
  return result;
}

}  // namespace

void StartSnapshotFile(SnapshotFile& file) {
  file.known = false;
  struct stat info {};
  if (::stat(kSnapshotFileName, &info) == 0 && S_ISFIFO(info.st_mode)) {
    // A FIFO cannot be emptied, and an open and close before the first block would tell a
    // reader waiting on it that its input has ended.
    file.regular = false;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.known = true;
    return;
  }
  const int fd = OpenEmptied();
  if (fd < 0) {
    const int error = errno;
    // A file that this run made for its lock and cannot write is not left behind.
    SnapshotLocks& locks = file.locks;
    if (locks.created && locks.file >= 0 && ::stat(kSnapshotFileName, &info) == 0 &&
        info.st_dev == locks.device && info.st_ino == locks.inode && info.st_size == 0) {
      ::unlink(kSnapshotFileName);
      locks.created = false;
    }
    file.not_emptied = true;
    Failed(file, "cannot create or empty ", error, Leftover::kNothing);
    return;
  }
  if (!Adopt(file, fd)) {
    file.not_emptied = errno != 0;
    return;
  }
  if (::close(fd) != 0) Failed(file, "cannot create or empty ", errno, Leftover::kNothing);
}

void AppendSnapshotBlock(SnapshotFile& file, std::string_view block) {
  ++file.tally.blocks;
  const AppendResult result = AppendToFile(file, block);
  if (result.error == 0) {
    EndStretch(file);
    return;
  }
  ++file.tally.lost;
  if (result.error == kLostQuietly) {
    static_cast<void>(BeginStretch(file));
  } else {
    Failed(file, "cannot write ", result.error, result.left);
  }
}

bool SnapshotFileInQuestion(const SnapshotFile& file) {
  return file.known && file.regular && !file.given_up && !file.disturbed;
}

bool FinishSnapshotFile(SnapshotFile& file) {
  if (!file.known || !file.regular || file.given_up) return file.disturbed;
  // What was done to the file after the last block is seen only now: looking at every step
  // would cost a call per step.
  if (file.torn) {
    // A last try at the torn tail, in the run's file only.
    const int fd = ::open(kSnapshotFileName, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_dev == file.device &&
        info.st_ino == file.inode && TryCutBackAgain(fd, file.tail)) {
      file.torn = false;
    }
    if (fd >= 0) ::close(fd);
  }
  struct stat now {};
  const off_t tail = file.torn ? file.tail.end - file.tail.whole : 0;
  if (::stat(kSnapshotFileName, &now) != 0 || now.st_dev != file.device ||
      now.st_ino != file.inode) {
    Disturbed(file, "was replaced or removed during the run",
              "it does not hold all of the run's blocks");
  } else if (now.st_size != file.length + tail && now.st_size != file.length + file.maybe) {
    Disturbed(file, "was written, cut or emptied by another program during the run",
              "it does not hold exactly the run's blocks");
  } else if (std::string who; WrittenElsewhere(file.locks, who)) {
    Disturbed(file, "is open for writing in " + who, "it may not hold exactly the run's blocks");
  }
  return file.disturbed;
}

}  // namespace gas::native
