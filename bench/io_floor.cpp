// The I/O floor of a run, for the whole-run comparison (tools/compare-run): given the
// result.txt and the console text of a run, writes the same bytes the way the run must,
// and nothing else. The first block goes to result.txt in the working directory with
// open (truncating), write and close, every later block with open (appending), write and
// close, and each console line with one write to standard output, in the run's order:
// the prompt, the first block, then per step its block and its two report lines, then
// the closing line.
//
// The two files are read into memory first, and only the writes are timed: reading in a
// run's source is work the run never does. The time of the writes goes to standard error
// as "io_floor_seconds S", for tools/compare-run, which compares the whole run of gas with
// it.
//
//     io_floor RESULT CONSOLE

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The whole file at path, read into memory.
std::string ReadFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(path);
    std::exit(2);
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      std::perror(path);
      std::exit(2);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return bytes;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) {
      std::perror("write");
      std::exit(2);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Takes the text up to and including the next end (a block's empty line or a line end).
std::string_view Take(std::string_view& text, std::string_view end) {
  const std::size_t at = text.find(end);
  const std::size_t n = at == std::string_view::npos ? text.size() : at + end.size();
  const std::string_view piece = text.substr(0, n);
  text.remove_prefix(n);
  return piece;
}

void WriteBlock(std::string_view block, int flags) {
  const int fd = ::open("result.txt", O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) {
    std::perror("result.txt");
    std::exit(2);
  }
  WriteAll(fd, block);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: io_floor RESULT CONSOLE\n");
    return 2;
  }
  const std::string result_text = ReadFile(argv[1]);
  const std::string console_text = ReadFile(argv[2]);
  std::string_view blocks = result_text;
  std::string_view console = console_text;

  const auto start = std::chrono::steady_clock::now();

  WriteAll(STDOUT_FILENO, Take(console, "\n"));  // the prompt
  // Every particle line ends in a space and a line end, so the only empty line, and the
  // only "\n\n", is a block's end.
  WriteBlock(Take(blocks, "\n\n"), O_TRUNC);
  while (!blocks.empty()) {
    WriteBlock(Take(blocks, "\n\n"), O_APPEND);
    for (int line = 0; line < 2 && !console.empty(); ++line) {
      WriteAll(STDOUT_FILENO, Take(console, "\n"));
    }
  }
  while (!console.empty()) WriteAll(STDOUT_FILENO, Take(console, "\n"));
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "io_floor_seconds %.9f\n", taken.count());
  return 0;
}
