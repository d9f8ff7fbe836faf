#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <limits>
#include <string>

#include "gas/state.h"
#include "native/console.h"
#include "native/native_output.h"
#include "native/snapshot_record.h"

namespace gas::testing {

// Hand-placed particles for one phase. The particles a test does not place sit at a NaN
// position at rest, where no wall band and no pair contact reaches them and they add
// nothing to the energy. Both arrays start equal, as after InitialPoints.
class Particles {
 public:
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  Particles() {
    for (std::int32_t i = 0; i < N; ++i) {
      current_[static_cast<std::size_t>(i)] = Point{kNaN, kNaN, kNaN, 0, 0, 0};
    }
    next_ = current_;
    Points = current_.data();
    PointsTemp = next_.data();
    F = 0;
    p = 0;
  }
  // The state is left pointing at nothing rather than at the arrays that end here.
  ~Particles() {
    Points = nullptr;
    PointsTemp = nullptr;
  }
  Particles(const Particles&) = delete;
  Particles& operator=(const Particles&) = delete;

  Point& current(int i) { return current_[static_cast<std::size_t>(i)]; }
  Point& next(int i) { return next_[static_cast<std::size_t>(i)]; }

  // Places particle i in the current and the next state alike.
  void Put(int i, Point q) {
    current(i) = q;
    next(i) = q;
  }

 private:
  std::array<Point, N> current_{};
  std::array<Point, N> next_{};
};

// Catches what the console writes, through a pipe; restores standard output afterwards.
class CapturedConsole {
 public:
  CapturedConsole() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    native::ResetConsole(fds_[1], false);
  }
  ~CapturedConsole() {
    native::ResetConsole(STDOUT_FILENO, false);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  std::string Text() {
    std::string out;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fds_[2];
};

// A record of result.txt of the test's own, fresh, into which the computation's blocks
// go while it lives, through the console program's own output.
class SnapshotBlocks {
 public:
  SnapshotBlocks() { output::SendSnapshotsTo(&file_); }
  ~SnapshotBlocks() { output::SendSnapshotsTo(nullptr); }
  SnapshotBlocks(const SnapshotBlocks&) = delete;
  SnapshotBlocks& operator=(const SnapshotBlocks&) = delete;

  const native::SnapshotTally& tally() const { return file_.tally; }

 private:
  native::SnapshotFile file_;
};

}  // namespace gas::testing
