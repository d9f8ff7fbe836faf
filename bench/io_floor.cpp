// The I/O floor of a run, for the whole-run comparison (tools/compare-run): given the
// result.txt and the console text of a run, writes the same bytes the way the run must,
// and nothing else. The first block goes to result.txt in the working directory with
// open (truncating), write and close, every later block with open (appending), write and
// close, and each console line with one write to standard output, in the run's order:
// the prompt, the first block, then per step its block and its two report lines, then
// the closing line.
//
//     io_floor RESULT CONSOLE

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The whole file at path, mapped and read in ahead.
std::string_view MapFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(path);
    std::exit(2);
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) {
    ::close(fd);
    return {};
  }
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (data == MAP_FAILED) {
    std::perror(path);
    std::exit(2);
  }
  return {static_cast<const char*>(data), size};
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
  std::string_view blocks = MapFile(argv[1]);
  std::string_view console = MapFile(argv[2]);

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
  return 0;
}
