#pragma once

#include <string>

#include "native/snapshot_record.h"

namespace gas::native {

// The short name of process pid, as /proc tells it, or "".
std::string CommandOf(long pid);

// The short name of process pid and its number, as "tee (process 1234)".
std::string ProcessName(long pid);

// True when another program holds the regular file that result.txt names open for
// writing, as `gas | tee result.txt` does; who then names it if it can be seen. A read
// lease can be had only while nobody has the file open for writing; where the run may not
// take a lease (a file of another user), the other processes' descriptors tell. Called
// while this run holds no descriptor of its own open for writing on the file but the one
// of its lock, which locks tells.
bool WrittenElsewhere(const SnapshotLocks& locks, std::string& who);

}  // namespace gas::native
