#pragma once

#include <sys/stat.h>

#include "native/snapshot_record.h"

namespace gas::native {

// What came of taking the lock on a descriptor.
enum class Lock {
  kTaken,    // this run holds it now
  kForUs,    // a process that started this run holds it
  kHeld,     // another run holds it
  kNoLocks,  // the file system refuses locks (errno set)
};

// Takes the lock on fd against a second run, without waiting. A lock held by a process
// that started this run (`flock -x result.txt gas`) is taken as this run's.
Lock TakeLock(int fd);

// After TakeLock on fd has not found the lock held: fd, open on the file of info, is the
// descriptor that keeps the lock from now on, in place of the one before; where the file
// system has no locks, that is said once and the run goes on without.
void KeepLock(SnapshotLocks& locks, Lock taken, int fd, const struct stat& info, bool readable,
              bool created);

}  // namespace gas::native
