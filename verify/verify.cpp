// The verdict decided: the draws of the first block read back, and what the first block, the
// search and the comparisons with the run come to, as a Verdict for WordsOf (verify/words.cpp).
#include "verify/verify.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "verify/compare.h"
#include "verify/draw_texts.h"
#include "verify/file_stream.h"
#include "verify/rerun.h"
#include "verify/search.h"

namespace gas::verify {

namespace {

void Note(Noted& noted, int particle, int field, std::string_view text, std::int32_t r) {
  // Only the first call for a Noted counts. The text is copied because the view points into the
  // stream's buffer.
  if (noted.set) return;
  noted = {true, particle, field, std::string(text), r};
}

// Takes the next line off the front of rest, without its line end (LF, or CR LF); ended
// tells whether a line end followed it.
std::string_view TakeLine(std::string_view& rest, bool& ended) {
  const std::size_t stop = rest.find('\n');
  std::string_view line = rest.substr(0, stop);
  ended = stop != std::string_view::npos;
  rest = ended ? rest.substr(stop + 1) : std::string_view();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Takes the next word off the front of line, words being parted by spaces or tabs; empty
// once the line holds no more.
std::string_view TakeWord(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::string_view word = line.substr(0, line.find_first_of(" \t"));
  line.remove_prefix(word.size());
  return word;
}

// The first block's lines up to its empty line, each in groups of six numbers, read as
// draws where they are draws' texts; a line or two more than the block holds, for a block
// with lines inserted.
void ReadLines(std::string_view rest, KnownDraws& draws) {
  constexpr std::size_t kMostLines = kParticles + 2;
  while (!rest.empty()) {
    bool ended = false;
    std::string_view line = TakeLine(rest, ended);
    if (line.empty()) {
      draws.whole = ended;
      return;
    }
    if (draws.lines.size() == kMostLines) return;
    int field = 0;
    for (std::string_view word = TakeWord(line); !word.empty(); word = TakeWord(line)) {
      if (field % kFields == 0) {
        if (draws.lines.size() == kMostLines) return;
        draws.lines.emplace_back();
        draws.lines.back().fill(-1);
      }
      const Reading reading = ReadDraw(field % kFields, word);
      if (reading.kind != Reading::Kind::kNotDraw) {
        draws.lines.back()[static_cast<std::size_t>(field % kFields)] = reading.r;
        ++draws.lines_known;
      }
      ++field;
    }
  }
}

// The verdict of a run whose file differs from it, at the first difference.
void OfDifference(const SnapshotCheck& check, const FileStream& result, Verdict& v) {
  using Kind = Verdict::Kind;
  v.status = kDiffers;
  const Difference& d = check.first();
  const bool trailing = check.exact() == d.state && d.line == 0 && check.ended_inside() &&
                        check.end_state() == d.state && check.differing_states() == 1 &&
                        d.kind == Difference::Kind::kChanged && check.crlf_lines() == 0;
  if (trailing) {
    v.kind = Kind::kTrailing;
    v.whole = d.state;
    v.trailing_bytes = result.offset() - check.exact_end();
    v.found = d.file_whole;
    return;
  }
  v.kind = d.kind == Difference::Kind::kInserted  ? Kind::kInserted
           : d.kind == Difference::Kind::kMissing ? Kind::kMissing
                                                  : Kind::kChanged;
  v.place = {d.state, d.line, d.field};
  v.expected = d.run;
  v.found = d.file;
  v.file_line = d.file_line;
  v.file_offset = d.file_offset;
  v.exact = check.exact();
  v.differing_states = check.differing_states();
  const auto& ranges = check.ranges();
  const std::size_t shown = std::min(ranges.size(), kShownRanges);
  v.ranges.assign(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(shown));
  v.more_ranges = shown < ranges.size();
  v.crlf_lines = check.crlf_lines();
}

// What the report comes to, and what it does to the verdict's status.
void OfReport(const ReportCheck& report, const FileStream& file, const SnapshotCheck& check,
              Verdict& v) {
  using Kind = ReportVerdict::Kind;
  ReportVerdict& r = v.report;
  if (file.error() != 0) {
    r.kind = Kind::kUnreadable;
    r.error = file.error();
    v.status = kTrouble;
    return;
  }
  r.line = report.line();
  switch (report.outcome()) {
    case ReportCheck::Outcome::kSame:
      r.kind = Kind::kSame;
      break;
    case ReportCheck::Outcome::kCutShort:
      r.kind = Kind::kCutShort;
      if (v.status == kReproduces) v.status = kCutShort;
      break;
    case ReportCheck::Outcome::kDiffers:
      v.status = kDiffers;
      if (report.closed() && report.run_text().empty() && report.report_text() == kClosingLine) {
        r.kind = Kind::kClosesEarly;
        r.closed_after = report.closed_after();
        r.result_steps = check.states() - 1;
      } else if (report.closed() || report.run_text().empty()) {
        r.kind = Kind::kRunEnded;
        r.found = report.report_text();
      } else {
        r.kind = Kind::kDiffers;
        r.expected = report.run_text();
        r.found = report.report_text();
      }
      break;
  }
}

}  // namespace

// Reads the draws of the first block from the start of the file, without taking it.
FirstBlock ReadFirstBlock(FileStream& file) {
  FirstBlock block;
  const std::size_t n = std::min(file.Want(kFirstBlockBytes), kFirstBlockBytes);
  std::string_view rest(file.data(), n);
  ReadLines(rest, block.draws);
  for (int particle = 0; particle < kParticles && !rest.empty(); ++particle) {
    bool ended = false;
    std::string_view line = TakeLine(rest, ended);
    if (line.empty()) break;
    int field = 0;
    for (std::string_view word = TakeWord(line); !word.empty(); word = TakeWord(line)) {
      ++block.numbers;
      if (field >= kFields) {
        Note(block.first_bad, particle, field, word, -1);
        continue;
      }
      const Reading reading = ReadDraw(field, word);
      if (reading.kind == Reading::Kind::kNotDraw) {
        Note(block.first_bad, particle, field, word, -1);
      } else {
        block.draws.r[static_cast<std::size_t>(particle * kFields + field)] = reading.r;
        ++block.draws.known;
        if (reading.kind == Reading::Kind::kDraw) {
          ++block.exact;
        } else {
          ++block.other;
          Note(block.first_other, particle, field, word, reading.r);
        }
      }
      ++field;
    }
  }
  return block;
}

Verdict OfFirstBlock(const FirstBlock& first, bool empty, bool report) {
  Verdict v;
  if (first.numbers >= kFewestNumbers) return v;
  v.kind = empty ? Verdict::Kind::kEmpty : Verdict::Kind::kTooFewNumbers;
  v.status = kTooLittle;
  v.numbers = first.numbers;
  if (report) v.report.kind = ReportVerdict::Kind::kNotChecked;
  return v;
}

Verdict OfSearch(const FirstBlock& first, const SearchResult& found, std::int64_t second,
                 bool report) {
  Verdict v;
  v.second = second;
  v.numbers = first.numbers;
  if (!found.found) {
    v.kind = Verdict::Kind::kNoSecond;
    if (first.first_bad.set) {
      v.place = {0, first.first_bad.particle, first.first_bad.field};
      v.found = first.first_bad.text;
    }
  } else if (first.other > first.exact) {
    const Noted& n = first.first_other;
    v.kind = Verdict::Kind::kOtherNumberText;
    v.place = {0, n.particle, n.field};
    v.expected = DrawText(n.field, n.r);
    v.found = n.text;
  } else {
    return v;
  }
  v.status = kNotThisProgram;
  if (report) v.report.kind = ReportVerdict::Kind::kNotChecked;
  return v;
}

Verdict OfRun(const SnapshotCheck& check, const ReportCheck* report, const FileStream& result,
              const FileStream* report_file, std::int64_t second, std::int64_t mtime) {
  using Kind = Verdict::Kind;
  Verdict v;
  v.second = second;
  v.mtime = mtime;
  v.states = check.states();
  if (result.error() != 0) {
    v.kind = Kind::kUnreadable;
    v.status = kTrouble;
    v.error = result.error();
    return v;
  }
  v.whole = check.ended_inside() ? check.end_state() : check.states();
  if (check.ended_inside()) {
    v.stop = {true, {check.end_state(), check.end_line(), -1}, check.end_partial()};
  }
  if (check.differs()) {
    OfDifference(check, result, v);
  } else if (check.crlf_lines() > 0) {
    v.kind = Kind::kLineEnds;
    v.status = kDiffers;
  } else if (check.ended_inside()) {
    v.kind = Kind::kCutShort;
    v.status = kCutShort;
  } else {
    v.kind = Kind::kReproduces;
    v.status = kReproduces;
  }
  if (report != nullptr && report_file != nullptr) OfReport(*report, *report_file, check, v);
  return v;
}

Verdict CompareWithRun(FileStream& result, FileStream* report_file, std::int64_t second,
                       std::int64_t mtime) {
  SnapshotCheck check(result);
  ReportCheck report(report_file == nullptr ? result : *report_file);
  Rerun(second, check, report_file == nullptr ? nullptr : &report);
  if (report_file != nullptr && result.error() == 0 && report_file->error() == 0) {
    // A report can close its run only after as many steps as the result holds whole.
    report.Finish(check.ended_inside() || check.differs() ? report.closed_after()
                                                          : check.states() - 1);
  }
  return OfRun(check, report_file == nullptr ? nullptr : &report, result, report_file, second,
               mtime);
}

}  // namespace gas::verify
