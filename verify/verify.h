#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// The verdict on a first block too short to tell one run from another (empty: the file
// holds no byte); kNoVerdict when it holds enough numbers.
int TooLittleToTell(const FirstBlock& first, bool empty, Words& out);

// The verdict once the seed was searched for: not this program's when none was found or
// the draws are in another number text; kNoVerdict when the run of second is to be
// compared.
int NotThisProgram(const FirstBlock& first, const SearchResult& found, std::int64_t second,
                   Words& out);

// The line that says a report was not looked at, since there is no run to compare it with.
void NoRunForTheReport(Words& out);

// What the run of the found second makes of the files (report_file may be null), mtime
// being the result's modification time; returns the exit status. states, when given, is
// set to the number of the run's states compared.
int CompareWithRun(FileStream& result, FileStream* report_file, std::int64_t second,
                   std::int64_t mtime, Words& out, std::uint64_t* states = nullptr);

}  // namespace gas::verify
