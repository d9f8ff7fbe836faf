/*
 * Checks the snapshot converter through in-memory streams, so that no real file is needed and a
 * failing read or write can be staged at will. A generated text is fed in by a reading callback,
 * the output is gathered by a writing one, and the result is then turned into the message a user
 * would see. The table test compares states written, completeness and message for ranges over
 * intact and damaged input. The last test makes one stream fail at a time.
 */
#include "export/snapshot_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace gas::exporter {
namespace {

// A snapshot file of n states whose particle lines all read "s 2 3 4 5 6 ", s the state.
std::string Snapshot(int n) {
  std::string text;
  for (int s = 0; s < n; ++s) {
    for (int i = 0; i < 100; ++i) text += std::to_string(s) + " 2 3 4 5 6 \n";
    text += "\n";
  }
  return text;
}

// The conversion of text through streams that hand over at most 7 bytes at a time.
struct Exported {
  ExportResult result;
  std::string out;
};

Exported Export(const std::string& text, StateRange range) {
  Exported e;
  std::size_t at = 0;
  const Streams streams{[&](char* into, std::size_t n) -> std::int64_t {
                          // Short reads split numbers and lines across calls, so the converter has
                          // to join them again. Once at reaches the end of text, k is 0, which
                          // tells the converter that the input is over.
                          const std::size_t k = std::min({n, std::size_t{7}, text.size() - at});
                          text.copy(into, k, at);
                          at += k;
                          return static_cast<std::int64_t>(k);
                        },
                        [&](const char* from, std::size_t n) -> std::int64_t {
                          e.out.append(from, n);
                          return static_cast<std::int64_t>(n);
                        }};
  e.result = ExportSnapshots(streams, Format::kLammps, range);
  return e;
}

// The LAMMPS dump's timestep lines of the output: which states it holds, in order.
std::string Timesteps(const std::string& out) {
  std::string steps;
  // Searching on from at + 1 steps past the match just found; from at itself the loop would never
  // end.
  for (std::size_t at = out.find("ITEM: TIMESTEP\n"); at != std::string::npos;
       at = out.find("ITEM: TIMESTEP\n", at + 1)) {
    // The marker is 15 characters long with its newline, so start is the first character of the
    // state's number.
    const std::size_t start = at + 15;
    steps += out.substr(start, out.find('\n', start) - start) + ";";
  }
  return steps;
}

TEST(ExportRange, WritesTheStatesOfTheRangeAndSaysWhereTheFileStopsIt) {
  std::string damaged = Snapshot(4);
  // The first match is in state 3, as the lines of states 0 to 2 hold no "3 2 3". The replacement
  // is equally long and spoils just the third field.
  damaged.replace(damaged.find("3 2 3"), 5, "3 2 x");  // state 3, particle 0
  struct Case {
    const char* what;
    std::string text;
    StateRange range;
    std::string timesteps;
    std::string message;
  };
  const Case cases[] = {
      {"every state", Snapshot(3), {}, "0;1;2;", ""},
      {"one state", Snapshot(3), {1, 1}, "1;", ""},
      {"from a state on", Snapshot(3), {1}, "1;2;", ""},
      {"a range past the end", Snapshot(3), {2, 9}, "2;", ""},
      {"a range after the end", Snapshot(3), {5, 9}, "", ""},
      {"damage after the range", damaged, {0, 2}, "0;1;2;", ""},
      {"damage in the range",
       damaged,
       {1},
       "1;2;",
       "gas-export: in.txt: line 304, field 3: \"x\" is not a number (particle 0 of state 3); "
       "states 1 to 2 were written\n"},
      {"damage after one state of the range",
       damaged,
       {2},
       "2;",
       "gas-export: in.txt: line 304, field 3: \"x\" is not a number (particle 0 of state 3); "
       "state 2 was written\n"},
      {"damage before the range",
       damaged,
       {3},
       "",
       "gas-export: in.txt: line 304, field 3: \"x\" is not a number (particle 0 of state 3); "
       "no state was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Exported e = Export(c.text, c.range);
    EXPECT_EQ(Timesteps(e.out), c.timesteps);
    // An empty expected message also stands for a complete conversion, even where the range
    // reaches past the last state.
    EXPECT_EQ(e.result.whole, c.message.empty());
    EXPECT_EQ(ExportMessage("in.txt", e.result, c.range), c.message);
  }
}

TEST(ExportRange, AFailedReadOrWriteIsSaidAsTrouble) {
  const Streams unreadable{
      [](char*, std::size_t) -> std::int64_t { return -5; },
      [](const char*, std::size_t n) -> std::int64_t { return static_cast<std::int64_t>(n); }};
  const ExportResult read = ExportSnapshots(unreadable, Format::kXyz);
  EXPECT_TRUE(read.failed_input);
  // A result of 0 from rfind with position 0 means that the message starts with this text; what
  // follows it is not compared.
  EXPECT_EQ(ExportMessage("in.txt", read).rfind("gas-export: in.txt: cannot be read: ", 0), 0u);

  const std::string text = Snapshot(1);
  std::size_t at = 0;
  // The input is readable here, so the negative count from the writing callback is the one
  // failure.
  const Streams unwritable{[&](char* into, std::size_t n) -> std::int64_t {
                             const std::size_t k = std::min(n, text.size() - at);
                             text.copy(into, k, at);
                             at += k;
                             return static_cast<std::int64_t>(k);
                           },
                           [](const char*, std::size_t) -> std::int64_t { return -28; }};
  const ExportResult write = ExportSnapshots(unwritable, Format::kXyz);
  EXPECT_TRUE(write.failed_output);
  EXPECT_EQ(
      ExportMessage("in.txt", write).rfind("gas-export: standard output cannot be written: ", 0),
      0u);
}

}  // namespace
}  // namespace gas::exporter
