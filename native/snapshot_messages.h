#pragma once

#include <string>

#include "native/cut_back.h"
#include "native/snapshot_record.h"

namespace gas::native {

// Why a call on the file failed, as said on standard error: the errno's text, or that the
// working directory was removed.
std::string Reason(int error);

// Begins a stretch of failures, if none is under way; true when it is to be told.
bool BeginStretch(SnapshotFile& file);

// Says that the file could not be created, emptied or written (what), at the start of a
// stretch of failures and whenever the failure left part of a block in it; the stretches
// after the first few are only counted.
void Failed(SnapshotFile& file, const char* what, int error, Leftover left);

// Ends a stretch of failures, if one is under way, saying so where its start was said.
void EndStretch(SnapshotFile& file);

// Says, once a run, that the file does not hold exactly the run's blocks.
void Disturbed(SnapshotFile& file, const std::string& what, const std::string& then);

}  // namespace gas::native
