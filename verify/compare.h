#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verify/file_stream.h"

namespace gas::verify {

inline constexpr int kBlockLines = 101;  // 100 particle lines and the empty line

// The first place where a file is not the run, in the run's own layout.
struct Difference {
  enum class Kind {
    kChanged,   // the file's line is not the run's
    kInserted,  // the file has a line the run does not write here
    kMissing,   // the file lacks the run's line
  };
  Kind kind = Kind::kChanged;
  std::uint64_t state = 0;
  int line = 0;                   // 0..99 a particle's line, 100 the empty line
  int field = 0;                  // 0..5 the field, 6 the line end (a changed particle line)
  std::string run;                // the run's text there: the field, or the whole line
  std::string file;               // the file's
  std::string file_whole;         // the file's whole line there
  std::uint64_t file_line = 0;    // the file's line, counting from 1
  std::uint64_t file_offset = 0;  // the first differing byte, counting from 0
};

// A snapshot file compared with the run's blocks as the re-run makes them. Blocks the file
// holds byte for byte are matched whole; from the first block that differs on, line by
// line, with a look one line ahead on either side, so that an inserted or a deleted line
// marks one state and the following ones line up again.
class SnapshotCheck {
 public:
  explicit SnapshotCheck(FileStream& file) : file_(file) {}

  // Compares the run's next block with the file.
  void Block(std::string_view block);

  // True while the file has bytes not yet compared.
  bool WantsMore();

  std::uint64_t states() const { return states_; }        // blocks of the run compared
  std::uint64_t exact() const { return exact_; }          // leading states equal byte for byte
  std::uint64_t exact_end() const { return exact_end_; }  // file offset where they end
  bool ended_inside() const { return ended_inside_; }     // the file ends within a state
  std::uint64_t end_state() const { return end_state_; }
  int end_line() const { return end_line_; }  // the line the file ends in or before
  const std::string& end_partial() const { return end_partial_; }  // that line's part present
  bool differs() const { return differing_states_ > 0; }
  const Difference& first() const { return first_; }
  std::uint64_t differing_states() const { return differing_states_; }
  // The differing states as ranges, the first kMaxRanges of them.
  static constexpr std::size_t kMaxRanges = 1000;
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges() const { return ranges_; }
  std::uint64_t crlf_lines() const { return crlf_lines_; }

 private:
  void CompareLines(std::string_view block);
  void Note(Difference::Kind kind, int index, const Line& line,
            const std::vector<std::string_view>& run);
  void MarkDiffering(std::uint64_t state);
  void EndInside(int line, std::string partial);
  bool Same(const Line& line, std::string_view run);

  FileStream& file_;
  bool by_lines_ = false;
  std::uint64_t states_ = 0;
  std::uint64_t exact_ = 0;
  std::uint64_t exact_end_ = 0;
  bool ended_inside_ = false;
  std::uint64_t end_state_ = 0;
  int end_line_ = 0;
  std::string end_partial_;
  Difference first_;
  std::uint64_t differing_states_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
  std::uint64_t crlf_lines_ = 0;
};

// A report (the console text of a run) compared line by line with the run's console text
// as the re-run writes it.
class ReportCheck {
 public:
  explicit ReportCheck(FileStream& file) : file_(file) {}

  // The run's console text as it comes; a line end completes a line.
  void Text(std::string_view s);
  // The run has written its prompt and steps steps: where the report may close its run.
  void Boundary(std::uint64_t steps);
  // True while the report has lines to compare and nothing has settled it.
  bool WantsMore();
  // The result's run has steps steps: the report must close after as many.
  void Finish(std::uint64_t steps);

  enum class Outcome { kSame, kCutShort, kDiffers };
  Outcome outcome() const { return outcome_; }
  std::uint64_t line() const { return line_; }  // the differing line, or the last present
  const std::string& run_text() const { return run_text_; }
  const std::string& report_text() const { return report_text_; }
  bool closed() const { return closed_; }
  std::uint64_t closed_after() const { return closed_after_; }

 private:
  void CompareLine(std::string_view run);
  void Differ(std::uint64_t line, std::string run, std::string report);

  FileStream& file_;
  std::string pending_;
  bool settled_ = false;
  bool closed_ = false;
  std::uint64_t closed_after_ = 0;
  Outcome outcome_ = Outcome::kSame;
  std::uint64_t line_ = 0;
  std::string run_text_;
  std::string report_text_;
};

// The closing line of a run's console text, without its line end.
inline constexpr std::string_view kClosingLine = "Hello world!";

}  // namespace gas::verify
