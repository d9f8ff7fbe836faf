#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "export/snapshot_export.h"

namespace {

constexpr int kDamaged = 1;  // the input is cut or damaged: its whole states were written
constexpr int kFailed = 2;   // wrong arguments, or a file that cannot be read or written

// Writes a whole line to standard error.
void Put(const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

void Say(const std::string& text) { Put("gas-export: " + text + "\n"); }

}  // namespace

// Writes the states of a snapshot file as extended XYZ or as a LAMMPS text dump on
// standard output.
int main(int argc, char** argv) {
  using gas::exporter::Format;
  const std::string_view usage = "usage: gas-export xyz|lammps [result.txt]";
  if (argc < 2 || argc > 3) {
    Say(std::string(usage));
    return kFailed;
  }
  const std::string_view format_name = argv[1];
  Format format;
  if (format_name == "xyz") {
    format = Format::kXyz;
  } else if (format_name == "lammps") {
    format = Format::kLammps;
  } else {
    Say("unknown format \"" + std::string(format_name) + "\" (xyz or lammps); " +
        std::string(usage));
    return kFailed;
  }

  std::string name = "standard input";
  int in_fd = STDIN_FILENO;
  if (argc == 3 && std::string_view(argv[2]) != "-") {
    name = argv[2];
    in_fd = open(argv[2], O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) {
      Say(name + ": cannot be opened: " + std::strerror(errno));
      return kFailed;
    }
  }

  const gas::exporter::ExportResult result =
      gas::exporter::ExportSnapshots(in_fd, STDOUT_FILENO, format);
  Put(gas::exporter::ExportMessage(name, result));
  if (result.failed_output || result.failed_input) return kFailed;
  return result.whole ? 0 : kDamaged;
}
