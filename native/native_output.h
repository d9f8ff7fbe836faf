#pragma once

#include "native/snapshot_record.h"

namespace gas::output {

// Sends the computation's snapshot blocks (StartSnapshot and AppendBlock of gas/output.h)
// into file from now on, until called again; nullptr sends them nowhere, and a block then
// ends the process.
void SendSnapshotsTo(native::SnapshotFile* file);

}  // namespace gas::output
