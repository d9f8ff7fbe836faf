#include "verify/verify.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "verify/compare.h"
#include "verify/draw_texts.h"
#include "verify/file_stream.h"
#include "verify/rerun.h"
#include "verify/search.h"

namespace gas::verify {

namespace {

constexpr int kParticles = 100;
constexpr std::size_t kShownText = 100;  // the longest text quoted in a verdict

// A number with its thousands separated: 2,001.
std::string Grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A text quoted as it is, bytes that would not show written as escapes, cut at
// kShownText bytes.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  const std::size_t n = std::min(s.size(), kShownText);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  if (s.size() > n) out += "...";
  return out;
}

// The calendar date and time of a second since 1970-01-01 00:00:00 UTC: 2026-01-01 00:00:00.
std::string Utc(std::int64_t second) {
  std::int64_t days = second / 86400;
  std::int64_t rest = second % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to a civil date (proleptic Gregorian), in eras of 400 years.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return buf;
}

std::string OfSecond(std::int64_t second) {
  return "clock second " + std::to_string(second) + " (" + Utc(second) + " UTC)";
}

// "all 2,001 states (the initial one and 2,000 steps)", and the verb that follows.
std::string States(std::uint64_t n, bool with_verb) {
  if (n == 1) return std::string("the 1 state (the initial one)") + (with_verb ? " is" : "");
  const std::uint64_t steps = n - 1;
  return "all " + Grouped(n) + " states (the initial one and " + Grouped(steps) +
         (steps == 1 ? " step)" : " steps)") + (with_verb ? " are" : "");
}

std::string Place(std::uint64_t state, int particle, int field) {
  std::string s = "state " + Grouped(state) + ", particle " + std::to_string(particle);
  if (field >= 0 && field < kFields) s += ", " + std::string(FieldName(field));
  return s;
}

// Where a file that stops inside a state stops, from the part of the line present.
std::string Stop(std::uint64_t state, int line, const std::string& partial) {
  if (line >= kParticles) return "state " + Grouped(state) + " before its empty line";
  if (partial.empty()) {
    if (line == 0) return "state " + Grouped(state) + " before particle 0";
    return "state " + Grouped(state) + " after particle " + std::to_string(line - 1);
  }
  const auto spaces = static_cast<int>(std::count(partial.begin(), partial.end(), ' '));
  const std::string where = "state " + Grouped(state) + ", particle " + std::to_string(line);
  if (partial.back() != ' ') return where + ", in the middle of " + std::string(FieldName(spaces));
  if (spaces >= kFields) return where + ", before its line end";
  return where + ", after " + std::string(FieldName(spaces - 1));
}

std::string Ranges(const SnapshotCheck& check) {
  std::string s;
  const auto& ranges = check.ranges();
  const std::size_t shown = std::min<std::size_t>(ranges.size(), 12);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) s += ", ";
    s += Grouped(ranges[i].first);
    if (ranges[i].second != ranges[i].first) s += " to " + Grouped(ranges[i].second);
  }
  if (shown < ranges.size()) s += ", ...";
  return s;
}

void Note(Noted& noted, int particle, int field, std::string_view text, std::int32_t r) {
  if (noted.set) return;
  noted = {true, particle, field, std::string(text), r};
}

// The first block's lines up to its empty line, each in groups of six numbers, read as
// draws where they are draws' texts; a line or two more than the block holds, for a block
// with lines inserted.
void ReadLines(std::string_view rest, KnownDraws& draws) {
  constexpr std::size_t kMostLines = kParticles + 2;
  while (!rest.empty()) {
    const std::size_t stop = rest.find('\n');
    std::string_view line = rest.substr(0, stop);
    rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      draws.whole = stop != std::string_view::npos;
      return;
    }
    if (draws.lines.size() == kMostLines) return;
    int field = 0;
    while (!line.empty()) {
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const std::string_view word = line.substr(0, line.find_first_of(" \t"));
      line.remove_prefix(word.size());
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

}  // namespace

// Reads the draws of the first block from the start of the file, without taking it.
FirstBlock ReadFirstBlock(FileStream& file) {
  FirstBlock block;
  const std::size_t n = std::min(file.Want(kFirstBlockBytes), kFirstBlockBytes);
  std::string_view rest(file.data(), n);
  ReadLines(rest, block.draws);
  for (int particle = 0; particle < kParticles && !rest.empty(); ++particle) {
    const std::size_t stop = rest.find('\n');
    std::string_view line = rest.substr(0, stop);
    rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    int field = 0;
    while (!line.empty()) {
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const std::string_view word = line.substr(0, line.find_first_of(" \t"));
      line.remove_prefix(word.size());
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

int TooLittleToTell(const FirstBlock& first, bool empty, Words& out) {
  if (first.numbers >= kFewestNumbers) return kNoVerdict;
  if (empty) {
    out << "too little to tell: the file is empty\n";
  } else {
    out << "too little to tell: the file holds " << first.numbers
        << (first.numbers == 1 ? " number" : " numbers") << " where it takes " << kFewestNumbers
        << " to tell one run from another\n";
  }
  return kTooLittle;
}

int NotThisProgram(const FirstBlock& first, const SearchResult& found, std::int64_t second,
                   Words& out) {
  if (!found.found) {
    out << "not this program's: no clock second draws this initial state\n";
    if (first.first_bad.set) {
      const Noted& n = first.first_bad;
      out << "  the first number that is no draw: "
          << (n.field < kFields ? Place(0, n.particle, n.field)
                                : Place(0, n.particle, -1) + ", after its six numbers")
          << ", " << Quoted(n.text) << "\n";
    } else {
      out << "  all " << first.numbers << " numbers of the first state are draws' texts, "
          << "but no seed of this program's generator draws them in this order\n";
    }
    return kNotThisProgram;
  }
  if (first.other > first.exact) {
    const Noted& n = first.first_other;
    out << "not this program's: the numbers are the draws of " << OfSecond(second)
        << ", but not in this program's number text\n"
        << "  " << Place(0, n.particle, n.field) << " is " << Quoted(n.text)
        << " where this program writes " << Quoted(DrawText(n.field, n.r)) << "\n";
    return kNotThisProgram;
  }
  return kNoVerdict;
}

void NoRunForTheReport(Words& out) {
  out << "report: not checked, since the file is no run to compare it with\n";
}

// What the run of a found seed makes of the files; returns the exit status.
int CompareWithRun(FileStream& result, FileStream* report_file, std::int64_t second,
                   std::int64_t mtime, Words& out, std::uint64_t* states) {
  SnapshotCheck check(result);
  ReportCheck report(report_file == nullptr ? result : *report_file);
  Rerun(second, check, report_file == nullptr ? nullptr : &report);
  if (states != nullptr) *states = check.states();
  if (result.error() != 0) {
    out.Trouble("cannot read the result", std::strerror(result.error()));
    return kTrouble;
  }
  const std::string run = "the run of " + OfSecond(second);
  std::string details;
  int status = kReproduces;
  const std::uint64_t whole = check.ended_inside() ? check.end_state() : check.states();

  if (!check.differs() && check.crlf_lines() == 0) {
    if (!check.ended_inside()) {
      out << "reproduces: " << States(whole, true) << " " << run << ", byte for byte\n";
    } else {
      status = kCutShort;
      out << "cut short: everything present is " << run << ", but it stops in "
          << Stop(check.end_state(), check.end_line(), check.end_partial()) << "\n";
      if (whole == 0) {
        details += "  no state is whole\n";
      } else {
        details +=
            "  " +
            std::string(whole == 1 ? "state 0 is" : "states 0 to " + Grouped(whole - 1) + " are") +
            " whole (the initial state and " + Grouped(whole - 1) +
            (whole == 2 ? " step)\n" : " steps)\n");
      }
    }
  } else if (!check.differs()) {
    status = kDiffers;
    out << "differs: the lines end in CRLF (\\r\\n), where " << run << " ends them in LF (\\n)\n";
    details += "  apart from the line ends, " + States(whole, true) + " " + run + "\n";
    if (check.ended_inside()) {
      details += "  and the file stops in " +
                 Stop(check.end_state(), check.end_line(), check.end_partial()) + "\n";
    }
  } else {
    status = kDiffers;
    const Difference& d = check.first();
    const bool trailing = check.exact() == d.state && d.line == 0 && check.ended_inside() &&
                          check.end_state() == d.state && check.differing_states() == 1 &&
                          d.kind == Difference::Kind::kChanged && check.crlf_lines() == 0;
    if (trailing) {
      const std::uint64_t more = result.offset() - check.exact_end();
      out << "differs: " << States(d.state, true) << " " << run << ", but " << Grouped(more)
          << (more == 1 ? " byte follows" : " bytes follow")
          << " the last one: " << Quoted(d.file_whole) << "\n";
    } else {
      switch (d.kind) {
        case Difference::Kind::kInserted:
          out << "differs: in state " << Grouped(d.state) << " the file has a line that " << run
              << " does not write, before "
              << (d.line < kParticles ? "particle " + std::to_string(d.line)
                                      : std::string("the empty line that ends the state"))
              << ": " << Quoted(d.file) << "\n";
          break;
        case Difference::Kind::kMissing:
          if (d.line < kParticles) {
            out << "differs: in state " << Grouped(d.state)
                << " the file lacks the line of particle " << d.line << " that " << run
                << " writes: " << Quoted(d.run) << "\n";
          } else {
            out << "differs: in state " << Grouped(d.state)
                << " the file lacks the empty line that ends the state in " << run << "\n";
          }
          break;
        case Difference::Kind::kChanged:
          if (d.line >= kParticles) {
            out << "differs: state " << Grouped(d.state) << " ends in " << Quoted(d.file)
                << " where " << run << " writes an empty line\n";
          } else if (d.field >= kFields) {
            out << "differs: " << Place(d.state, d.line, -1) << ": after its numbers the file has "
                << Quoted(d.file) << " where " << run << " has " << Quoted(d.run) << "\n";
          } else {
            out << "differs: " << Place(d.state, d.line, d.field) << ": " << run << " has "
                << Quoted(d.run) << ", the file " << Quoted(d.file) << "\n";
          }
          break;
      }
      details +=
          "  the file's line " + Grouped(d.file_line) + ", byte " + Grouped(d.file_offset) + "\n";
      details += "  states that differ: " + Ranges(check) + " (" +
                 Grouped(check.differing_states()) + " of " + Grouped(check.states()) + ")\n";
      if (d.state > 0 && check.exact() == d.state) {
        details += "  " +
                   std::string(d.state == 1 ? "state 0 is"
                                            : "states 0 to " + Grouped(d.state - 1) + " are") +
                   " the run's, byte for byte\n";
      }
      if (check.crlf_lines() > 0) {
        details += "  " + Grouped(check.crlf_lines()) +
                   " lines end in CRLF (\\r\\n) where the run ends them in LF (\\n)\n";
      }
      if (check.ended_inside()) {
        details += "  the file stops in " +
                   Stop(check.end_state(), check.end_line(), check.end_partial()) + "\n";
      }
    }
  }

  const std::int64_t after = mtime - second;
  details += "  the file was last modified " +
             (after == 0 ? std::string("in that second")
                         : Grouped(static_cast<std::uint64_t>(after < 0 ? -after : after)) +
                               (after < 0 ? " s before that second" : " s after that second")) +
             " (" + Utc(mtime) + " UTC)\n";
  out << details;

  if (report_file == nullptr) return status;
  if (report_file->error() != 0) {
    out.Trouble("cannot read the report", std::strerror(report_file->error()));
    return kTrouble;
  }
  // A report can close its run only after as many steps as the result holds whole.
  report.Finish(check.ended_inside() || check.differs() ? report.closed_after()
                                                        : check.states() - 1);
  switch (report.outcome()) {
    case ReportCheck::Outcome::kSame:
      out << "report: the console text of " << run << ", line for line\n";
      break;
    case ReportCheck::Outcome::kCutShort:
      out << "report: cut short after line " << Grouped(report.line())
          << ": everything present is the console text of " << run << "\n";
      if (status == kReproduces) status = kCutShort;
      break;
    case ReportCheck::Outcome::kDiffers:
      if (report.closed() && report.run_text().empty() && report.report_text() == kClosingLine) {
        out << "report: differs at line " << Grouped(report.line()) << ": it closes the run after "
            << Grouped(report.closed_after()) << " steps, the result holds "
            << Grouped(check.states() - 1) << "\n";
      } else if (report.closed() || report.run_text().empty()) {
        out << "report: differs at line " << Grouped(report.line())
            << ": the run has ended, the report has " << Quoted(report.report_text()) << "\n";
      } else {
        out << "report: differs at line " << Grouped(report.line()) << ": the run has "
            << Quoted(report.run_text()) << ", the report " << Quoted(report.report_text()) << "\n";
      }
      status = kDiffers;
      break;
  }
  return status;
}

}  // namespace gas::verify
