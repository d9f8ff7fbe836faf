#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace gas::verify {

// One line of a file: its first kKeptLine bytes (without the line end), so that a file
// without line ends is never held whole.
struct Line {
  static constexpr std::size_t kKeptLine = 4096;
  std::string text;
  std::uint64_t length = 0;  // the whole line's length, without the line end
  bool ended = false;        // a line end closes it; only a file's last line may lack one
  std::uint64_t offset = 0;  // where it starts in the file
  std::uint64_t number = 0;  // counting from 1
};

// A file read front to back in large pieces, as bytes or as lines. Reads that fail are
// remembered and end the file.
class FileStream {
 public:
  // Reads into at most n bytes and returns how many (0 at the end of the file), or -errno.
  using Read = std::function<std::int64_t(char* into, std::size_t n)>;

  explicit FileStream(int fd);
  explicit FileStream(Read read);

  // Makes at least n bytes available, fewer only where the file ends; returns how many
  // are available.
  std::size_t Want(std::size_t n);
  const char* data() const { return buffer_.data() + begin_; }
  std::size_t available() const { return end_ - begin_; }
  // Takes n available bytes, which hold lines whole lines.
  void Skip(std::size_t n, std::uint64_t lines = 0);
  // Bytes taken so far.
  std::uint64_t offset() const { return offset_; }
  // Lines taken so far.
  std::uint64_t lines() const { return lines_; }

  // Takes the next line; false at the end of the file.
  bool NextLine(Line& line);
  // The line that NextLine would take next, without taking it; null at the end.
  const Line* PeekLine();
  // Gives back a line taken by NextLine, to be taken again first.
  void GiveBack(Line line);

  int error() const { return error_; }  // errno of a failed read, or 0

 private:
  bool ReadLine(Line& line);

  Read read_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  int error_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t lines_ = 0;
  std::deque<Line> ahead_;  // lines read or given back, not taken yet
};

}  // namespace gas::verify
