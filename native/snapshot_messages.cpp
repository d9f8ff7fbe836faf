#include "native/snapshot_messages.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "native/diagnostics.h"

namespace gas::native {

namespace {

// Stretches of failures told on standard error as they begin and end; later ones, as when
// a FIFO's reader comes and goes all the time, are only counted.
constexpr int kToldStretches = 2;

// True when the working directory has been removed, so that no file can be made in it.
bool DirectoryRemoved() {
  struct stat info {};
  return ::stat(".", &info) == 0 && info.st_nlink == 0;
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

}  // namespace

std::string Reason(int error) {
  return error == ENOENT && DirectoryRemoved() ? "the working directory was removed"
                                               : std::strerror(error);
}

bool BeginStretch(SnapshotFile& file) {
  const bool begins = !file.failing;
  if (begins) ++file.stretches;
  file.failing = true;
  return begins;
}

void Failed(SnapshotFile& file, const char* what, int error, Leftover left) {
  const bool begins = BeginStretch(file);
  const bool damaged = left == Leftover::kTorn || left == Leftover::kChanged;
  if ((begins && file.stretches <= kToldStretches) || damaged) {
    std::string message = what;
    message += kSnapshotFileName;
    if (begins && file.stretches > 1) message += " again";
    WriteDiagnostic(message, FileReason(error, left));
  } else if (begins && file.stretches == kToldStretches + 1) {
    WriteDiagnostic(std::string(kSnapshotFileName) +
                    " keeps failing and working again; from now on the losses are only "
                    "counted");
  }
}

void EndStretch(SnapshotFile& file) {
  if (file.failing && file.stretches <= kToldStretches) {
    WriteDiagnostic(std::string(kSnapshotFileName) +
                    " can be written again; blocks are appended again");
  }
  file.failing = false;
}

void Disturbed(SnapshotFile& file, const std::string& what, const std::string& then) {
  if (!file.disturbed) WriteDiagnostic(std::string(kSnapshotFileName) + " " + what, then);
  file.disturbed = true;
}

}  // namespace gas::native
