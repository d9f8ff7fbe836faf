#pragma once

namespace gas::native {

struct SnapshotFile;

// Readies the process for a run: any of standard input, output and error that is closed
// is held open on /dev/null, so that no file the run opens can take its place; where
// /dev/null cannot be opened, on the reading end of a pipe without a writer (reading it
// finds the end at once, writing it fails). SIGXFSZ
// is ignored, so that a block that would grow result.txt beyond the file-size limit
// (ulimit -f) fails with EFBIG and is lost and counted like any failed block, instead of
// ending the run. A closed standard output counts as a failed console from the start.
void PrepareProcess();

// True when standard input was closed when the process started.
bool StandardInputClosed();

// The exit status of a finished run into file: 1 when console output or snapshot blocks
// were lost, after saying how many blocks on standard error, or when result.txt does not
// hold exactly the run's blocks because of what others did to it; 0 otherwise.
int FinishRun(SnapshotFile& file);

}  // namespace gas::native
