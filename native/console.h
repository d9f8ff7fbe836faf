#pragma once

#include <string_view>

namespace gas::native {

// Adds text to the console line; every line end writes the line out at once.
void ConsoleText(std::string_view s);

// Adds a number in the program's number text to the console line.
void ConsoleNumber(double v);

// True once a console write has failed; the first failure is reported on standard error.
bool ConsoleFailed();

// With yes, a console write that finds its pipe's reader gone ends the process by SIGPIPE,
// as it would with the signal's default action; the process itself ignores SIGPIPE so that
// no other write (the snapshot file, a FIFO) can end it.
void EndOnBrokenPipe(bool yes);

// Before the run's last look at result.txt: while standard output is a pipe or FIFO that
// still holds console text unread, waits until its reader has taken it, has gone, or has
// taken nothing for patience_ms. A writer fed by the console (`gas | tee result.txt`) opens
// its file before it reads, so once the text is taken, that look finds the writer.
void AwaitConsoleTaken(int patience_ms);

// Sends later console lines to fd instead of standard output and forgets earlier
// failures; marks the console as failed from the start when fd is not open.
void ResetConsole(int fd, bool failed);

}  // namespace gas::native
