/*
 * Closes whichever lock descriptors a dying record still holds.
 */
#include "native/snapshot_record.h"

#include <unistd.h>

namespace gas::native {

SnapshotFile::~SnapshotFile() {
  // Descriptor 0 counts as open; -1 is skipped.
  if (locks.file >= 0) ::close(locks.file);
  if (locks.directory >= 0) ::close(locks.directory);
}

}  // namespace gas::native
