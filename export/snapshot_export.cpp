// The conversion is, in plain code: for each block of the file, read its 100 lines and
// its empty line, check each line (CheckParticleLine), and write the state's header and
// its lines rearranged. The steps that make it fast: the input is read in large pieces
// and lines are taken from the buffer in place (NextLine); most lines pass a check on bit
// masks of their bytes and are appended with fixed-length copies (QuickParticle), the
// rest take the careful way, which also says what is wrong; whole states are gathered in
// one output buffer and written in large pieces (Flush).
#include "export/snapshot_export.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "export/particle_line.h"

namespace gas::exporter {
namespace {

constexpr int kParticles = 100;
constexpr std::size_t kReadSize = std::size_t{1} << 20;
// Whole states are gathered and written once they pass this size.
constexpr std::size_t kFlushSize = std::size_t{1} << 20;
// One state in either format: its header, and per particle at most a prefix, the line,
// the velocities once more and a suffix.
constexpr std::size_t kLongestState = 256 + kParticles * (16 + 2 * kLongestLine);

// The property names are the ones the readers take as their own: `velo` is OVITO's Velocity;
// `momenta` and `masses` are ASE's arrays, from which its get_velocities() divides the
// velocities back out, unchanged by the mass 1. No name is both tools' for either.
constexpr std::string_view kXyzHeader =
    "100\nLattice=\"100 0 0 0 10 0 0 0 10\" "
    "Properties=species:S:1:pos:R:3:velo:R:3:momenta:R:3:masses:R:1 "
    "pbc=\"F F F\" step=";
constexpr std::string_view kLammpsTimestep = "ITEM: TIMESTEP\n";
constexpr std::string_view kLammpsBox =
    "\nITEM: NUMBER OF ATOMS\n100\nITEM: BOX BOUNDS ff ff ff\n0 100\n0 10\n0 10\n"
    "ITEM: ATOMS id type x y z vx vy vz\n";

std::string Decimal(std::int64_t n) {
  char digits[24];
  const auto done = std::to_chars(digits, digits + sizeof digits, n);
  return std::string(digits, done.ptr);
}

class Exporter {
 public:
  Exporter(const Streams& streams, Format format, StateRange range)
      : streams_(streams),
        format_(format),
        range_(range),
        // The fast path's fixed copies may read and write kQuickSpan bytes past a line.
        in_(new char[kReadSize + kLongestLine + kQuickSpan]()),
        out_(new char[kFlushSize + kLongestState + kQuickSpan]()) {
    for (int i = 0; i < kParticles; ++i) {
      char* id = ids_[i];
      char* end = std::to_chars(id, id + sizeof ids_[i], i + 1).ptr;
      std::memcpy(end, " 1 ", 3);
      id_lengths_[i] = static_cast<unsigned char>(end + 3 - id);
    }
  }

  ExportResult Run();

 private:
  using Line = LineView;

  bool NextLine(Line* line);
  bool QuickParticle(int i);
  void Append(const char* p, std::size_t n) {
    std::memcpy(out_.get() + out_size_, p, n);
    out_size_ += n;
  }
  void Append(std::string_view s) { Append(s.data(), s.size()); }
  void AppendHeader(std::int64_t state);
  void AppendParticle(int i, const Line& line, const char* velocities);
  bool Flush();
  ExportResult Stop(std::string problem);

  const Streams& streams_;
  Format format_;
  StateRange range_;
  std::unique_ptr<char[]> in_;
  std::size_t in_begin_ = 0;
  std::size_t in_filled_ = 0;
  bool in_ended_ = false;
  std::unique_ptr<char[]> out_;
  std::size_t out_size_ = 0;
  std::int64_t line_number_ = 0;
  std::int64_t states_ = 0;   // whole states read
  std::int64_t written_ = 0;  // of them, those written
  std::string io_problem_;
  bool output_failed_ = false;
  char ids_[kParticles][8] = {};  // "17 1 ": a dump line's id and type
  unsigned char id_lengths_[kParticles] = {};
};

// The next line of the input, read on when the buffer holds no whole line; false at the
// end of the input or when it cannot be read (io_problem_ says so).
bool Exporter::NextLine(Line* line) {
  for (;;) {
    const char* start = in_.get() + in_begin_;
    const std::size_t held = in_filled_ - in_begin_;
    const std::size_t span = held < kLongestLine ? held : kLongestLine;
    if (const void* found = std::memchr(start, '\n', span)) {
      const char* end = static_cast<const char*>(found);
      *line = {start, end, true, false};
      in_begin_ += static_cast<std::size_t>(end - start) + 1;
      return true;
    }
    if (held >= kLongestLine || (in_ended_ && held > 0)) {
      *line = {start, start + span, false, held < kLongestLine};
      in_begin_ += span;
      return true;
    }
    if (in_ended_) return false;
    std::memmove(in_.get(), start, held);
    in_begin_ = 0;
    in_filled_ = held;
    const std::int64_t got = streams_.read(in_.get() + in_filled_, kReadSize + kLongestLine - held);
    if (got < 0) {
      if (got == -EINTR) continue;
      io_problem_ = std::string("cannot be read: ") + std::strerror(static_cast<int>(-got));
      return false;
    }
    if (got == 0) in_ended_ = true;
    in_filled_ += static_cast<std::size_t>(got);
  }
}

// Particle i's line when the fast check accepts it, taken from the buffer and appended
// as AppendParticle appends it; false (and nothing taken) when the careful way must read
// and check it. The copies are of a fixed kQuickSpan bytes, a few vector moves each, in
// place of copies of the line's own length: both buffers have that much room past any
// line, and what a copy writes past its part is written over by the next part.
bool Exporter::QuickParticle(int i) {
  if (in_filled_ - in_begin_ < kQuickSpan) return false;
  const char* start = in_.get() + in_begin_;
  std::size_t length = 0;
  std::size_t fourth = 0;
  if (!QuickParticleLine(start, &length, &fourth)) return false;
  char* out = out_.get() + out_size_;
  const std::size_t numbers = length - 1;  // the six numbers, each with its space
  if (format_ == Format::kXyz) {
    const std::size_t velocities = numbers - fourth;
    out[0] = 'X';
    out[1] = ' ';
    std::memcpy(out + 2, start, kQuickSpan);
    std::memcpy(out + 2 + numbers, start + fourth, kQuickSpan);
    std::memcpy(out + 2 + numbers + velocities, "1\n", 2);
    out_size_ += 2 + numbers + velocities + 2;
  } else {
    const std::size_t id = id_lengths_[i];
    std::memcpy(out, ids_[i], sizeof ids_[i]);
    std::memcpy(out + id, start, kQuickSpan);
    out[id + numbers - 1] = '\n';  // in place of the last space
    out_size_ += id + numbers;
  }
  in_begin_ += length;
  ++line_number_;
  return true;
}

void Exporter::AppendHeader(std::int64_t state) {
  char digits[24];
  const auto done = std::to_chars(digits, digits + sizeof digits, state);
  if (format_ == Format::kXyz) {
    Append(kXyzHeader);
    Append(digits, static_cast<std::size_t>(done.ptr - digits));
    Append("\n", 1);
  } else {
    Append(kLammpsTimestep);
    Append(digits, static_cast<std::size_t>(done.ptr - digits));
    Append(kLammpsBox);
  }
}

// Particle i's line: in extended XYZ the species X, the six numbers, the velocities again
// as the momenta of unit mass, and the mass 1; in the dump its id (from 1), type 1 and the
// six numbers.
void Exporter::AppendParticle(int i, const Line& line, const char* velocities) {
  const auto length = static_cast<std::size_t>(line.end - line.begin);
  if (format_ == Format::kXyz) {
    Append("X ", 2);
    Append(line.begin, length);
    Append(velocities, static_cast<std::size_t>(line.end - velocities));
    Append("1\n", 2);
  } else {
    char id[8];
    const auto done = std::to_chars(id, id + sizeof id, i + 1);
    Append(id, static_cast<std::size_t>(done.ptr - id));
    Append(" 1 ", 3);
    // The line's last space gives way to the line end.
    Append(line.begin, length - 1);
    Append("\n", 1);
  }
}

bool Exporter::Flush() {
  std::size_t done = 0;
  while (done < out_size_) {
    const std::int64_t wrote = streams_.write(out_.get() + done, out_size_ - done);
    if (wrote < 0) {
      if (wrote == -EINTR) continue;
      io_problem_ = std::string("standard output cannot be written: ") +
                    std::strerror(static_cast<int>(-wrote));
      output_failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  out_size_ = 0;
  return true;
}

ExportResult Exporter::Stop(std::string problem) {
  ExportResult result;
  if (io_problem_.empty()) Flush();
  result.states = written_;
  if (!io_problem_.empty()) {
    result.problem = io_problem_;
    result.failed_input = !output_failed_;
    result.failed_output = output_failed_;
    return result;
  }
  result.problem = std::move(problem);
  result.whole = result.problem.empty();
  return result;
}

ExportResult Exporter::Run() {
  Line line;
  for (;;) {
    const std::size_t mark = out_size_;
    AppendHeader(states_);
    const std::string state = Decimal(states_);
    for (int i = 0; i < kParticles; ++i) {
      if (QuickParticle(i)) continue;
      const char* velocities = nullptr;
      if (!NextLine(&line)) {
        out_size_ = mark;
        if (!io_problem_.empty()) return Stop("");
        if (i == 0) return Stop(states_ == 0 ? "the file is empty" : "");
        return Stop("line " + Decimal(line_number_ + 1) + ": the file ends after " +
                    std::to_string(i) + " of the 100 particle lines of state " + state);
      }
      ++line_number_;
      const LineFault fault = CheckParticleLine(line, &velocities);
      if (!fault.what.empty()) {
        out_size_ = mark;
        const std::string field =
            fault.field == 0 ? std::string() : ", field " + std::to_string(fault.field);
        return Stop("line " + Decimal(line_number_) + field + ": " + fault.what + " (particle " +
                    std::to_string(i) + " of state " + state + ")");
      }
      AppendParticle(i, line, velocities);
    }
    // The empty line closes the block; a state without it may be one that a run is
    // still writing, and is left out as the viewer and a cut file's reader leave it.
    if (!NextLine(&line)) {
      out_size_ = mark;
      if (!io_problem_.empty()) return Stop("");
      return Stop("line " + Decimal(line_number_ + 1) +
                  ": the file ends before the empty line that closes state " + state);
    }
    ++line_number_;
    if (!line.ended || line.begin != line.end) {
      out_size_ = mark;
      return Stop("line " + Decimal(line_number_) + ": " + Shown(line.begin, line.end) +
                  " where the empty line that closes state " + state + " should be");
    }
    if (states_ < range_.first) {
      out_size_ = mark;
    } else {
      ++written_;
    }
    if (states_++ == range_.last) return Stop("");
    if (out_size_ >= kFlushSize && !Flush()) return Stop("");
  }
}

std::string Written(std::int64_t states, std::int64_t first) {
  if (states == 0) return "no state was written";
  if (states == 1) return "state " + Decimal(first) + " was written";
  return "states " + Decimal(first) + " to " + Decimal(first + states - 1) + " were written";
}

}  // namespace

ExportResult ExportSnapshots(const Streams& streams, Format format, StateRange range) {
  return Exporter(streams, format, range).Run();
}

ExportResult ExportSnapshots(int in_fd, int out_fd, Format format) {
  const Streams streams{[in_fd](char* into, std::size_t n) -> std::int64_t {
                          const ssize_t got = read(in_fd, into, n);
                          return got < 0 ? -errno : got;
                        },
                        [out_fd](const char* from, std::size_t n) -> std::int64_t {
                          const ssize_t wrote = write(out_fd, from, n);
                          return wrote < 0 ? -errno : wrote;
                        }};
  return ExportSnapshots(streams, format);
}

std::string ExportMessage(std::string_view input_name, const ExportResult& result,
                          StateRange range) {
  const std::string name(input_name);
  if (result.failed_output) return "gas-export: " + result.problem + "\n";
  if (result.failed_input) return "gas-export: " + name + ": " + result.problem + "\n";
  if (result.whole) return "";
  return "gas-export: " + name + ": " + result.problem + "; " +
         Written(result.states, range.first) + "\n";
}

}  // namespace gas::exporter
