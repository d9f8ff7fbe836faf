// The verdict worded: the one source of gas-verify's sentences, for standard output and for
// the page (engine/engine_files.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "verify/draw_texts.h"
#include "verify/verify.h"

namespace gas::verify {

namespace {

constexpr std::size_t kShownText = 100;  // the longest text quoted in a verdict

// A number with its thousands separated: 2,001.
std::string Grouped(std::uint64_t n) {
  // The digits are copied from the left, and a comma goes in wherever a multiple of three digits
  // is still to come. For 2001 that is at i = 1, with three left, which gives 2,001. The test i >
  // 0 keeps a number such as 100 from starting with a comma.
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
  // The limit counts bytes of the text before escaping, so the quoted form can be up to four times
  // as long, when each byte becomes a \x escape.
  const std::size_t n = std::min(s.size(), kShownText);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Backslash and quote are escaped too, so an escape in the output can't be mistaken for the
    // same characters standing in the file.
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
      // Five bytes hold the backslash, the x, two hex digits and the terminating zero. Two digits
      // are enough because c is an unsigned char; a negative char would print as many more.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  // The dots stand outside the closing quote, which tells a cut text from one that itself ends in
  // dots.
  if (s.size() > n) out += "...";
  return out;
}

// The calendar date and time of a second since 1970-01-01 00:00:00 UTC: 2026-01-01 00:00:00.
std::string Utc(std::int64_t second) {
  std::int64_t days = second / 86400;
  std::int64_t rest = second % 86400;
  // Division truncates toward zero, so a second before 1970 leaves a negative rest. Borrowing a
  // day mends it: second -1 gives days 0 and rest -1, which become day -1 and rest 86399, that is
  // 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to a civil date (proleptic Gregorian), in eras of 400 years.
  const std::int64_t z = days + 719468;
  // z counts days from 0000-03-01. Subtracting 146096 first makes the division round down for
  // negative z, so doe stays within 0 to 146096, the days of one 400-year era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The quotients take the leap days out of doe, so that dividing by 365 gives the year of the
  // era, 0 to 399. Years begin on March 1 here, which puts a leap day at the very end of its year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months from March on have 153 days, and mp counts months with March as 0. For 2026-01-01,
  // z is 739922, era 5, doe 9437, yoe 25 and doy 306, so mp is 10, the day 1 and the month
  // January. January and February belong to the year that began the March before, so the year is
  // 25 + 2000 + 1.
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

// The second itself is written without separators, unlike the counts that go through Grouped.
std::string OfSecond(std::int64_t second) {
  return "clock second " + std::to_string(second) + " (" + Utc(second) + " UTC)";
}

// "all 2,001 states (the initial one and 2,000 steps)", and the verb that follows.
std::string States(std::uint64_t n, bool with_verb) {
  // n counts the initial state as well, so the steps are one fewer than the states.
  if (n == 1) return std::string("the 1 state (the initial one)") + (with_verb ? " is" : "");
  const std::uint64_t steps = n - 1;
  return "all " + Grouped(n) + " states (the initial one and " + Grouped(steps) +
         (steps == 1 ? " step)" : " steps)") + (with_verb ? " are" : "");
}

// A field of -1 (the whole line) or kFields (after the last number) has no name and is left out;
// the caller words that case itself.
std::string At(std::uint64_t state, int particle, int field) {
  std::string s = "state " + Grouped(state) + ", particle " + std::to_string(particle);
  if (field >= 0 && field < kFields) s += ", " + std::string(FieldName(field));
  return s;
}

// Where a file that stops inside a state stops, from the part of the line present.
std::string StopText(const Stop& stop) {
  const std::uint64_t state = stop.place.state;
  const int line = stop.place.line;
  const std::string& partial = stop.partial;
  // Line kParticles is the empty line that closes a state, so all the particles are present and
  // only that line is missing.
  if (line >= kParticles) return "state " + Grouped(state) + " before its empty line";
  // This has to come before partial.back() below, which is undefined on an empty string. With
  // nothing of the line present, the last thing in the file is the particle before it, or none
  // when line is 0.
  if (partial.empty()) {
    if (line == 0) return "state " + Grouped(state) + " before particle 0";
    return "state " + Grouped(state) + " after particle " + std::to_string(line - 1);
  }
  // In the run's lines a space follows each number, so the spaces count the numbers that are
  // finished. A part with two spaces that ends in a space stops after field 1; one with a single
  // space that ends in a digit stops in the middle of field 1. Six finished numbers leave just the
  // line end to come.
  const auto spaces = static_cast<int>(std::count(partial.begin(), partial.end(), ' '));
  const std::string where = "state " + Grouped(state) + ", particle " + std::to_string(line);
  if (partial.back() != ' ') return where + ", in the middle of " + std::string(FieldName(spaces));
  if (spaces >= kFields) return where + ", before its line end";
  return where + ", after " + std::string(FieldName(spaces - 1));
}

std::string RangesText(const Verdict& v) {
  std::string s;
  for (std::size_t i = 0; i < v.ranges.size(); ++i) {
    if (i > 0) s += ", ";
    // Both ends of a range belong to it, so a range of one state has equal ends and is written as
    // a single number: 3, 7 to 9.
    s += Grouped(v.ranges[i].first);
    if (v.ranges[i].second != v.ranges[i].first) s += " to " + Grouped(v.ranges[i].second);
  }
  if (v.more_ranges) s += ", ...";
  return s;
}

// "states 0 to 41 are", "state 0 is": the first n states.
std::string FirstStates(std::uint64_t n) {
  // n must be at least 1, since n - 1 would wrap around at 0; both uses in SayDetails test for
  // that first.
  return n == 1 ? "state 0 is" : "states 0 to " + Grouped(n - 1) + " are";
}

// The lines of a too-little or not-this-program's verdict.
void SayOfFirstBlock(const Verdict& v, Words& out) {
  const Place& p = v.place;
  switch (v.kind) {
    case Verdict::Kind::kEmpty:
      out << "too little to tell: the file is empty\n";
      break;
    case Verdict::Kind::kTooFewNumbers:
      out << "too little to tell: the file holds " << v.numbers
          << (v.numbers == 1 ? " number" : " numbers") << " where it takes " << kFewestNumbers
          << " to tell one run from another\n";
      break;
    case Verdict::Kind::kNoSecond:
      out << "not this program's: no clock second draws this initial state\n";
      // An empty found means that every number read as a draw, and just their sequence matches no
      // seed. Otherwise place and found name the first number that is no draw; a seventh number on
      // a line has field kFields, which At leaves unnamed, hence the added words.
      if (!v.found.empty()) {
        out << "  the first number that is no draw: " << At(0, p.line, p.field)
            << (p.field >= kFields ? ", after its six numbers" : "") << ", " << Quoted(v.found)
            << "\n";
      } else {
        out << "  all " << v.numbers << " numbers of the first state are draws' texts, "
            << "but no seed of this program's generator draws them in this order\n";
      }
      break;
    case Verdict::Kind::kOtherNumberText:
      out << "not this program's: the numbers are the draws of " << OfSecond(v.second)
          << ", but not in this program's number text\n"
          << "  " << At(0, p.line, p.field) << " is " << Quoted(v.found)
          << " where this program writes " << Quoted(v.expected) << "\n";
      break;
    default:
      break;
  }
}

// The first line of the verdict on a file compared with its run.
void SayOfRun(const Verdict& v, const std::string& run, Words& out) {
  using Kind = Verdict::Kind;
  // The branches below rely on their order: what is left after both kMissing ones is kChanged,
  // told apart by place alone as the empty line, the text after the six numbers, or a single field
  // or whole line.
  const Place& p = v.place;
  const std::string in_state = "differs: in state " + Grouped(p.state);
  if (v.kind == Kind::kReproduces) {
    out << "reproduces: " << States(v.whole, true) << " " << run << ", byte for byte\n";
  } else if (v.kind == Kind::kCutShort) {
    out << "cut short: everything present is " << run << ", but it stops in " << StopText(v.stop)
        << "\n";
  } else if (v.kind == Kind::kLineEnds) {
    out << "differs: the lines end in CRLF (\\r\\n), where " << run << " ends them in LF (\\n)\n";
  } else if (v.kind == Kind::kTrailing) {
    // The number of bytes comes from trailing_bytes and not from the quoted text, which Quoted may
    // cut.
    out << "differs: " << States(v.whole, true) << " " << run << ", but "
        << Grouped(v.trailing_bytes) << (v.trailing_bytes == 1 ? " byte follows" : " bytes follow")
        << " the last one: " << Quoted(v.found) << "\n";
  } else if (v.kind == Kind::kInserted) {
    out << in_state << " the file has a line that " << run << " does not write, before "
        << (p.line < kParticles ? "particle " + std::to_string(p.line)
                                : std::string("the empty line that ends the state"))
        << ": " << Quoted(v.found) << "\n";
  } else if (v.kind == Kind::kMissing && p.line < kParticles) {
    out << in_state << " the file lacks the line of particle " << p.line << " that " << run
        << " writes: " << Quoted(v.expected) << "\n";
  } else if (v.kind == Kind::kMissing) {
    out << in_state << " the file lacks the empty line that ends the state in " << run << "\n";
  } else if (p.line >= kParticles) {
    out << "differs: state " << Grouped(p.state) << " ends in " << Quoted(v.found) << " where "
        << run << " writes an empty line\n";
  } else if (p.field >= kFields) {
    out << "differs: " << At(p.state, p.line, -1) << ": after its numbers the file has "
        << Quoted(v.found) << " where " << run << " has " << Quoted(v.expected) << "\n";
  } else {
    out << "differs: " << At(p.state, p.line, p.field) << ": " << run << " has "
        << Quoted(v.expected) << ", the file " << Quoted(v.found) << "\n";
  }
}

// The indented lines beneath the first: what is whole, where and how much the file differs,
// and when it was last modified.
void SayDetails(const Verdict& v, const std::string& run, Words& out) {
  using Kind = Verdict::Kind;
  // Taken apart first because FirstStates and v.whole - 1 would both wrap around at 0.
  if (v.kind == Kind::kCutShort && v.whole == 0) {
    out << "  no state is whole\n";
  } else if (v.kind == Kind::kCutShort) {
    out << "  " << FirstStates(v.whole) << " whole (the initial state and " << Grouped(v.whole - 1)
        << (v.whole == 2 ? " step)\n" : " steps)\n");
  } else if (v.kind == Kind::kLineEnds) {
    out << "  apart from the line ends, " << States(v.whole, true) << " " << run << "\n";
    if (v.stop.inside) out << "  and the file stops in " << StopText(v.stop) << "\n";
  } else if (v.kind == Kind::kInserted || v.kind == Kind::kMissing || v.kind == Kind::kChanged) {
    // Line and byte are positions in the file, whereas place speaks of the run's layout; the two
    // can drift apart once lines are inserted or missing.
    out << "  the file's line " << Grouped(v.file_line) << ", byte " << Grouped(v.file_offset)
        << "\n";
    out << "  states that differ: " << RangesText(v) << " (" << Grouped(v.differing_states)
        << " of " << Grouped(v.states) << ")\n";
    // Claimed only if every state ahead of the first difference is exact: with place.state and
    // exact both 42, states 0 to 41 are the run's. A smaller exact leaves the line out.
    if (v.place.state > 0 && v.exact == v.place.state) {
      out << "  " << FirstStates(v.place.state) << " the run's, byte for byte\n";
    }
    if (v.crlf_lines > 0) {
      out << "  " << Grouped(v.crlf_lines)
          << " lines end in CRLF (\\r\\n) where the run ends them in LF (\\n)\n";
    }
    if (v.stop.inside) out << "  the file stops in " << StopText(v.stop) << "\n";
  }
  // Written for every kind that gets here, and the only detail for kReproduces and kTrailing. The
  // sign picks before or after and is then dropped, since Grouped takes an unsigned number: second
  // 100 and mtime 103 give 3 s after.
  const std::int64_t after = v.mtime - v.second;
  out << "  the file was last modified "
      << (after == 0 ? std::string("in that second")
                     : Grouped(static_cast<std::uint64_t>(after < 0 ? -after : after)) +
                           (after < 0 ? " s before that second" : " s after that second"))
      << " (" << Utc(v.mtime) << " UTC)\n";
}

// The report's line, or its trouble.
void SayOfReport(const ReportVerdict& r, const std::string& run, Words& out) {
  using Kind = ReportVerdict::Kind;
  const std::string at = "report: differs at line " + Grouped(r.line);
  switch (r.kind) {
    case Kind::kNone:
      break;
    case Kind::kNotChecked:
      out << "report: not checked, since the file is no run to compare it with\n";
      break;
    case Kind::kSame:
      out << "report: the console text of " << run << ", line for line\n";
      break;
    case Kind::kCutShort:
      out << "report: cut short after line " << Grouped(r.line)
          << ": everything present is the console text of " << run << "\n";
      break;
    case Kind::kClosesEarly:
      // Both numbers are steps and not states; OfReport has already taken the initial state off
      // result_steps.
      out << at << ": it closes the run after " << Grouped(r.closed_after)
          << " steps, the result holds " << Grouped(r.result_steps) << "\n";
      break;
    case Kind::kRunEnded:
      out << at << ": the run has ended, the report has " << Quoted(r.found) << "\n";
      break;
    case Kind::kDiffers:
      out << at << ": the run has " << Quoted(r.expected) << ", the report " << Quoted(r.found)
          << "\n";
      break;
    case Kind::kUnreadable:
      // This goes to the trouble text, so the sentences on the result stay in the standard output
      // text beside it.
      out.Trouble("cannot read the report", std::strerror(r.error));
      break;
  }
}

}  // namespace

Words WordsOf(const Verdict& v) {
  using Kind = Verdict::Kind;
  Words out;
  const std::string run = "the run of " + OfSecond(v.second);
  switch (v.kind) {
    case Kind::kOpen:
      // An open verdict has no words yet, so both texts stay empty.
      return out;
    case Kind::kEmpty:
    case Kind::kTooFewNumbers:
    case Kind::kNoSecond:
    case Kind::kOtherNumberText:
      SayOfFirstBlock(v, out);
      break;
    case Kind::kUnreadable:
      out.Trouble("cannot read the result", std::strerror(v.error));
      // Returns ahead of SayOfReport: OfRun stops at an unreadable result before it looks at the
      // report, so there is nothing to say of one.
      return out;
    // The kinds that come from a comparison with the run. A new kind without a case of its own
    // would also land here, and SayOfRun would word it as changed text.
    default:
      SayOfRun(v, run, out);
      SayDetails(v, run, out);
      break;
  }
  SayOfReport(v.report, run, out);
  return out;
}

}  // namespace gas::verify
