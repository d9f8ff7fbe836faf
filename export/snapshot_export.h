#pragma once

#include <cstdint>
#include <string>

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

// Reads snapshot text from in_fd to its end and writes every whole state to out_fd in the
// format, the numbers copied as text. Stops at the first line that a snapshot file cannot
// hold there, or at a cut: the states before it are written, the part state is not, and
// problem says where (line and field, counted from 1). Memory stays the same whatever the
// length of the input: one read buffer and about a megabyte of output.
ExportResult ExportSnapshots(int in_fd, int out_fd, Format format);

}  // namespace gas::exporter
