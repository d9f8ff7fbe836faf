#include "native/diagnostics.h"

#include <unistd.h>

#include <string>

#include "native/ready.h"

namespace gas::native {

void WriteDiagnostic(std::string_view what, std::string_view why) {
  std::string line = "gas: ";
  line += what;
  if (!why.empty()) {
    line += ": ";
    line += why;
  }
  line += '\n';
  // One write for the whole line; if standard error itself is gone there is nobody left
  // to tell.
  std::size_t done = 0;
  static_cast<void>(WriteAll(STDERR_FILENO, line.data(), line.size(), done));
}

}  // namespace gas::native
