/*
 * Reads a descriptor or callback through one sliding buffer and hands it out as bytes or lines.
 * Want fills the buffer behind end_, Skip moves begin_ over what was used, and ReadLine is built
 * from the two. Lines peeked at or given back wait in ahead_, which NextLine empties before it
 * reads on.
 */
#include "verify/file_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace gas::verify {

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

}  // namespace

FileStream::FileStream(int fd)
    : FileStream([fd](char* into, std::size_t n) -> std::int64_t {
        const ssize_t got = ::read(fd, into, n);
        return got < 0 ? -errno : got;
      }) {}

FileStream::FileStream(Read read) : read_(std::move(read)), buffer_(2 * kPiece) {}

// May move or reallocate the buffer, so a pointer from data() holds only until the next call.
std::size_t FileStream::Want(std::size_t n) {
  while (available() < n && !at_end_) {
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, available());
      end_ -= begin_;
      begin_ = 0;
    }
    if (buffer_.size() - end_ < kPiece) buffer_.resize(std::max(end_ + kPiece, n + kPiece));
    const std::int64_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
    // An interrupted read is neither an end nor an error, so it is tried again.
    if (got == -EINTR) continue;
    if (got < 0) error_ = static_cast<int>(-got);
    if (got <= 0) {
      at_end_ = true;
      break;
    }
    end_ += static_cast<std::size_t>(got);
  }
  return available();
}

void FileStream::Skip(std::size_t n, std::uint64_t lines) {
  n = std::min(n, available());
  begin_ += n;
  offset_ += n;
  lines_ += lines;
}

bool FileStream::ReadLine(Line& line) {
  line.text.clear();
  line.length = 0;
  line.ended = false;
  line.offset = offset_;
  for (;;) {
    if (Want(1) == 0) break;
    const char* start = data();
    const auto* stop = static_cast<const char*>(std::memchr(start, '\n', available()));
    const std::size_t take = stop == nullptr ? available() : static_cast<std::size_t>(stop - start);
    // Cannot underflow, as text holds at most kKeptLine bytes: a line of 5000 keeps 4096 while
    // length still counts 5000.
    const std::size_t keep = std::min<std::size_t>(take, Line::kKeptLine - line.text.size());
    line.text.append(start, keep);
    line.length += take;
    Skip(take);
    if (stop != nullptr) {
      Skip(1);
      line.ended = true;
      break;
    }
  }
  // An empty line has length 0 but was ended, so it counts as a line.
  if (line.length == 0 && !line.ended) return false;
  line.number = ++lines_;
  return true;
}

bool FileStream::NextLine(Line& line) {
  if (!ahead_.empty()) {
    line = std::move(ahead_.front());
    ahead_.pop_front();
    return true;
  }
  return ReadLine(line);
}

const Line* FileStream::PeekLine() {
  if (ahead_.empty()) {
    Line line;
    if (!ReadLine(line)) return nullptr;
    ahead_.push_back(std::move(line));
  }
  return &ahead_.front();
}

void FileStream::GiveBack(Line line) { ahead_.push_front(std::move(line)); }

}  // namespace gas::verify
