#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verify/compare.h"
#include "verify/file_stream.h"
#include "verify/search.h"

namespace gas::verify {

// The exit statuses of gas-verify, one for each verdict (docs/gas-verify.1).
inline constexpr int kReproduces = 0;
inline constexpr int kDiffers = 1;
inline constexpr int kCutShort = 2;
inline constexpr int kNotThisProgram = 3;
inline constexpr int kTooLittle = 4;
inline constexpr int kTrouble = 5;  // usage, or a file that cannot be read
// Not a status: the file needs the next step of the check before it has a verdict.
inline constexpr int kNoVerdict = -1;

inline constexpr int kParticles = 100;
inline constexpr int kFewestNumbers = 8;                // fewer cannot tell one run from another
inline constexpr std::size_t kFirstBlockBytes = 65536;  // far more than a first block's text
// The farthest modification time taken as it is, far enough from the ends of the range that
// the search windows around it fit; one beyond counts as this.
inline constexpr std::int64_t kFarthestMtime = std::int64_t{1} << 60;

// gas-verify [result.txt [report.txt]]: the verdict on standard output, trouble on standard
// error; returns the exit status (verify/command.cpp).
int Main(int argc, char** argv);

// The words of a verdict as they are written, for standard output, and the trouble that
// stopped one, for standard error.
class Words {
 public:
  Words& operator<<(std::string_view s) {
    text_ += s;
    return *this;
  }
  Words& operator<<(char c) {
    text_ += c;
    return *this;
  }
  template <std::integral Int>
  Words& operator<<(Int n) {
    text_ += std::to_string(n);
    return *this;
  }
  // "gas-verify: what: why", a line for standard error.
  void Trouble(std::string_view what, std::string_view why) {
    trouble_ += "gas-verify: ";
    trouble_ += what;
    if (!why.empty()) {
      trouble_ += ": ";
      trouble_ += why;
    }
    trouble_ += '\n';
  }
  const std::string& text() const { return text_; }
  const std::string& trouble() const { return trouble_; }

 private:
  std::string text_;
  std::string trouble_;
};

// A number of the first block, where it is and what it says.
struct Noted {
  bool set = false;
  int particle = 0;
  int field = 0;
  std::string text;
  std::int32_t r = -1;
};

struct FirstBlock {
  KnownDraws draws;
  int numbers = 0;
  int exact = 0;
  int other = 0;
  Noted first_other;  // the first draw in another number text
  Noted first_bad;    // the first number that is no draw
};

// Reads the draws of the first block from the start of the file, without taking it.
FirstBlock ReadFirstBlock(FileStream& file);

// A place in the run's layout: a state, a particle's line (kParticles: the empty line that
// ends the state) and a field (kFields: after the six numbers; -1: the whole line).
struct Place {
  std::uint64_t state = 0;
  int line = 0;
  int field = -1;
};

// Where a file that stops inside a state stops: the line it stops in or before, and the part
// of that line present.
struct Stop {
  bool inside = false;
  Place place;
  std::string partial;
};

// What the report comes to, beside the result's verdict.
struct ReportVerdict {
  enum class Kind {
    kNone,         // no report was given
    kNotChecked,   // the result is no run to compare it with
    kSame,         // the run's console text, line for line
    kCutShort,     // the run's as far as it goes; line is the last present
    kClosesEarly,  // it closes the run after closed_after steps, not result_steps
    kRunEnded,     // it goes on where the run has ended
    kDiffers,      // at line, the run has expected, the report found
    kUnreadable,   // it could not be read: error
  };
  Kind kind = Kind::kNone;
  std::uint64_t line = 0;
  std::uint64_t closed_after = 0;
  std::uint64_t result_steps = 0;
  std::string expected, found;
  int error = 0;
};

inline constexpr std::size_t kShownRanges = 12;  // the differing states' ranges named

// What the check of a file comes to, decided by OfFirstBlock, OfSearch and OfRun and worded by
// WordsOf alone (verify/verify.cpp, verify/words.cpp), for gas-verify and for the page alike.
struct Verdict {
  enum class Kind {
    kOpen,             // none yet: the next step of the check decides
    kEmpty,            // too little to tell: the file holds no byte
    kTooFewNumbers,    // too little to tell: numbers, fewer than kFewestNumbers
    kNoSecond,         // not this program's: no seed draws the first state; place and found
                       // the first number that is no draw, found empty when all are draws
    kOtherNumberText,  // not this program's: the draws of second, at place found where this
                       // program writes expected
    kReproduces,       // whole states of the run of second, byte for byte
    kCutShort,         // the run as far as it goes, stopping at stop
    kLineEnds,         // the run's but for CRLF line ends
    kTrailing,         // whole states of the run, then trailing_bytes more: found
    kInserted,         // at place, a line the run does not write: found
    kMissing,          // at place, the file lacks the run's line: expected
    kChanged,          // at place, the run has expected, the file found
    kUnreadable,       // the result could not be read: error
  };
  Kind kind = Kind::kOpen;
  int status = kNoVerdict;
  Place place;
  std::string expected;  // the run's text, or this program's
  std::string found;     // the file's
  int numbers = 0;       // the numbers of the first state
  std::int64_t second = 0;
  std::int64_t mtime = 0;
  std::uint64_t whole = 0;   // the leading states the verdict speaks of
  std::uint64_t states = 0;  // the run's states compared
  Stop stop;
  // Where the file first differs, and how much of it does.
  std::uint64_t file_line = 0;
  std::uint64_t file_offset = 0;
  std::uint64_t trailing_bytes = 0;
  std::uint64_t exact = 0;  // leading states byte for byte
  std::uint64_t differing_states = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // the first kShownRanges
  bool more_ranges = false;
  std::uint64_t crlf_lines = 0;
  int error = 0;
  ReportVerdict report;
};

// The verdict on the first block: too little to tell when it holds too few numbers (empty:
// the file holds no byte), otherwise open; report: a report was given.
Verdict OfFirstBlock(const FirstBlock& first, bool empty, bool report);

// The verdict once the seed was searched for: not this program's when none was found or the
// draws are in another number text; open when the run of second is to be compared.
Verdict OfSearch(const FirstBlock& first, const SearchResult& found, std::int64_t second,
                 bool report);

// The verdict of the comparisons with the run of second (report null when no report was
// given), mtime being the result's modification time.
Verdict OfRun(const SnapshotCheck& check, const ReportCheck* report, const FileStream& result,
              const FileStream* report_file, std::int64_t second, std::int64_t mtime);

// Runs the computation again from second and compares the files with it (report_file may be
// null): the verdict of OfRun.
Verdict CompareWithRun(FileStream& result, FileStream* report_file, std::int64_t second,
                       std::int64_t mtime);

// The verdict's words: its lines for standard output and its trouble for standard error.
Words WordsOf(const Verdict& verdict);

}  // namespace gas::verify
