#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace gas::exporter {

// The two trajectory formats that the tools of the field read: extended XYZ (ASE, OVITO)
// and the LAMMPS text dump (OVITO, VMD, ASE).
enum class Format { kXyz, kLammps };

struct ExportResult {
  std::int64_t states = 0;     // whole states written
  bool whole = false;          // the input was a whole snapshot file, read to its end
  std::string problem;         // what stopped the conversion, with its place; empty when whole
  bool failed_input = false;   // the input could not be read
  bool failed_output = false;  // the output could not be written
};

// Where the snapshot text comes from and where the trajectory goes: read fills at most n
// bytes and returns how many (0 at the end of the input), write writes at most n and
// returns how many; either returns -errno when it fails (-EINTR: call again).
struct Streams {
  std::function<std::int64_t(char* into, std::size_t n)> read;
  std::function<std::int64_t(const char* from, std::size_t n)> write;
};

// The states written: first to last, counted from 0 (the initial state). The states
// before first are read and checked but not written; reading stops after last.
struct StateRange {
  std::int64_t first = 0;
  std::int64_t last = std::numeric_limits<std::int64_t>::max();
};

// Reads snapshot text from in_fd to its end and writes every whole state to out_fd in the
// format, the numbers copied as text. Stops at the first line that a snapshot file cannot
// hold there, or at a cut: the states before it are written, the part state is not, and
// problem says where (line and field, counted from 1). Memory stays the same whatever the
// length of the input: one read buffer and about a megabyte of output.
ExportResult ExportSnapshots(int in_fd, int out_fd, Format format);

// The same from and to the given streams, of the states in range; the result's states
// counts the states written.
ExportResult ExportSnapshots(const Streams& streams, Format format, StateRange range = {});

// What gas-export says on standard error of a conversion that did not end whole, as one
// line with its line end ("gas-export: result.txt: line 70701, field 3: ...; states 0 to
// 699 were written"); input_name names the input as in the message ("standard input").
// Empty for a whole conversion.
std::string ExportMessage(std::string_view input_name, const ExportResult& result,
                          StateRange range = {});

}  // namespace gas::exporter
