// gas-verify's verdict: decided from the first block, the search and the comparisons with a
// run of hand-made blocks, and worded as the manual page (docs/gas-verify.1) gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "verify/compare.h"
#include "verify/draw_texts.h"
#include "verify/file_stream.h"
#include "verify/search.h"
#include "verify/verify.h"

namespace gas::verify {
namespace {

// A file held in memory, read in pieces of a few bytes so that lines cross the pieces.
FileStream StreamOf(const std::string& text) {
  // The lambda holds its own copy of the text, so a temporary passed in, like the empty report in
  // Decided, may go away before the stream is read. The position sits behind a shared pointer
  // because a lambda that is not mutable cannot change what it captured by value, and because
  // copies of the lambda must go on from one common place.
  auto at = std::make_shared<std::size_t>(0);
  return FileStream([text, at](char* into, std::size_t n) -> std::int64_t {
    // A read gives at most 7 bytes, however many are asked for. A text of 16 bytes read with a
    // large n comes in pieces of 7, 7 and 2, and each read after that returns 0, the end of the
    // file.
    const std::size_t k = std::min({n, std::size_t{7}, text.size() - *at});
    std::copy_n(text.data() + *at, k, into);
    *at += k;
    return static_cast<std::int64_t>(k);
  });
}

// A state's block as the run writes it: 100 particle lines and the empty line.
std::string Block(int state) {
  std::string block;
  for (int p = 0; p < kParticles; ++p) {
    // The first field is the state and the particle, as in "1.7 1 2 3 4 5 ", so no two lines of a
    // run are alike and a test can find a line by its start. The other five fields are the same
    // everywhere.
    block += std::to_string(state) + "." + std::to_string(p) + " 1 2 3 4 5 \n";
  }
  return block + "\n";
}

constexpr std::int64_t kSecond = 1767225600;  // 2026-01-01 00:00:00 UTC

// The verdict on file compared with a run of three states (and report with the run's console
// text, "Enter\n", the closing line after each step boundary it may close at).
Verdict Decided(const std::string& file, const std::string* report = nullptr) {
  FileStream result = StreamOf(file);
  // Without a report the console check still runs, on an empty stream, to keep one path through
  // the loop. The null pointers handed to OfRun below are what leave it out of the verdict.
  FileStream report_file = StreamOf(report != nullptr ? *report : std::string());
  SnapshotCheck check(result);
  ReportCheck console(report_file);
  console.Text("Enter\n");
  console.Boundary(0);
  // At least three states are fed in, even if the check wants no more. Beyond them the run goes on
  // only while the check asks for more, and the bound of 10 ends the loop whatever the check
  // answers.
  for (int state = 0; state < 3 || (check.WantsMore() && state < 10); ++state) {
    check.Block(Block(state));
    console.Text(std::to_string(state) + " done\n");
    // The text of a state goes in before its boundary, so boundary 1 lies after "0 done" and
    // boundary 2 after "1 done". Swapping the two calls would move each place where the report may
    // close by one line.
    console.Boundary(static_cast<std::uint64_t>(state + 1));
  }
  // The initial state is no step, so a file of three whole states stands for 2 steps, and the
  // report should close after boundary 2. A file that stops inside a state or differs gives no
  // such count, so the place where the report itself closed is passed instead.
  console.Finish(check.ended_inside() || check.differs() ? console.closed_after()
                                                         : check.states() - 1);
  return OfRun(check, report != nullptr ? &console : nullptr, result,
               report != nullptr ? &report_file : nullptr, kSecond, kSecond + 1);
}

TEST(Verdict, IsDecidedFromTheComparisonWithTheRun) {
  using Kind = Verdict::Kind;
  const std::string run = Block(0) + Block(1) + Block(2);
  std::string crlf;
  for (char c : run) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string changed = run;
  // Skips state 0, finds particle 7's line in state 1, and steps over the space before the 3. The
  // line "1.7 1 2 3 4 5 " becomes "1.7 1 2 9 4 5 ". The space in "1.7 " keeps the search from
  // stopping at 1.70 to 1.79.
  changed[Block(0).size() + Block(1).find(" 3 ", Block(1).find("1.7 ")) + 1] = '9';
  // The 14 bytes are "1.0 1 2 3 4 5 ", all of particle 0's line in state 1 but its line end.
  const std::string cut = run.substr(0, Block(0).size() + 14);
  struct Case {
    const char* what;
    std::string file;
    Kind kind;
    int status;
    std::uint64_t whole;
  };
  const std::vector<Case> cases = {
      {"the run", run, Kind::kReproduces, kReproduces, 3},
      {"one byte more", run + "x", Kind::kTrailing, kDiffers, 3},
      {"CRLF line ends", crlf, Kind::kLineEnds, kDiffers, 3},
      {"cut inside state 1", cut, Kind::kCutShort, kCutShort, 1},
      {"a field changed", changed, Kind::kChanged, kDiffers, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict v = Decided(c.file);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.whole, c.whole);
    // Decided was given no report here, which is told apart from a report that could not be
    // checked (kNotChecked).
    EXPECT_EQ(v.report.kind, ReportVerdict::Kind::kNone);
  }
  const Verdict trailing = Decided(run + "x");
  EXPECT_EQ(trailing.trailing_bytes, 1u);
  EXPECT_EQ(trailing.found, "x");
  const Verdict stopped = Decided(cut);
  EXPECT_TRUE(stopped.stop.inside);
  EXPECT_EQ(stopped.stop.place.state, 1u);
  EXPECT_EQ(stopped.stop.place.line, 0);
  EXPECT_EQ(stopped.stop.partial, "1.0 1 2 3 4 5 ");
  const Verdict differs = Decided(changed);
  EXPECT_EQ(differs.place.state, 1u);
  EXPECT_EQ(differs.place.line, 7);
  EXPECT_EQ(differs.place.field, 3);
  EXPECT_EQ(differs.expected, "3");
  EXPECT_EQ(differs.found, "9");
  // State 2 equals the run's as well, yet the count is 1: it takes in the states before the first
  // difference, not all that match.
  EXPECT_EQ(differs.exact, 1u);
  EXPECT_EQ(differs.differing_states, 1u);
}

TEST(Verdict, TakesTheReportsOutcomeIntoTheStatus) {
  using Kind = ReportVerdict::Kind;
  const std::string run = Block(0) + Block(1) + Block(2);
  struct Case {
    const char* what;
    std::string file, report;
    Kind kind;
    int status;
  };
  // The reports that agree close after "1 done", since three states are 2 steps. A report cut
  // short makes the status kCutShort when the file reproduces the run, but it does not soften
  // kDiffers when the file itself differs, as the third case shows.
  const std::vector<Case> cases = {
      {"the same console text", run, "Enter\n0 done\n1 done\nHello world!\n", Kind::kSame,
       kReproduces},
      {"a report cut short", run, "Enter\n0 do", Kind::kCutShort, kCutShort},
      {"a report cut short, the file differing", run + "x", "Enter\n", Kind::kCutShort, kDiffers},
      {"closed too early", run, "Enter\n0 done\nHello world!\n", Kind::kClosesEarly, kDiffers},
      {"a line after the closing one", run, "Enter\n0 done\n1 done\nHello world!\nmore\n",
       Kind::kRunEnded, kDiffers},
      {"another line", run, "Enter\n0 gone\n", Kind::kDiffers, kDiffers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict v = Decided(c.file, &c.report);
    EXPECT_EQ(v.report.kind, c.kind);
    EXPECT_EQ(v.status, c.status);
  }
  const std::string early = "Enter\n0 done\nHello world!\n";
  const Verdict closes = Decided(run, &early);
  // The report closes at boundary 1, after "0 done", while the three states of the result hold 2
  // steps.
  EXPECT_EQ(closes.report.closed_after, 1u);
  EXPECT_EQ(closes.report.result_steps, 2u);
}

TEST(Verdict, OfTheFirstBlockAndTheSearch) {
  FirstBlock few;
  // One number below the limit; enough, further down, sits right on it and gets kNoVerdict, so the
  // two pin the limit from both sides.
  few.numbers = kFewestNumbers - 1;
  const Verdict too_little = OfFirstBlock(few, false, true);
  EXPECT_EQ(too_little.kind, Verdict::Kind::kTooFewNumbers);
  EXPECT_EQ(too_little.status, kTooLittle);
  EXPECT_EQ(too_little.report.kind, ReportVerdict::Kind::kNotChecked);
  // The same block with the second argument true: emptiness is told first, before the count of
  // numbers.
  EXPECT_EQ(OfFirstBlock(few, true, false).kind, Verdict::Kind::kEmpty);
  FirstBlock enough;
  enough.numbers = kFewestNumbers;
  EXPECT_EQ(OfFirstBlock(enough, false, true).status, kNoVerdict);

  FirstBlock other;
  other.numbers = 600;
  // 100 against 101 is the narrowest majority of numbers in another text. It decides the verdict
  // even though the search found a second.
  other.exact = 100;
  other.other = 101;
  other.first_other = {true, 4, 2, "12.000", 5};
  SearchResult found;
  found.found = true;
  const Verdict text = OfSearch(other, found, kSecond, false);
  EXPECT_EQ(text.kind, Verdict::Kind::kOtherNumberText);
  EXPECT_EQ(text.status, kNotThisProgram);
  // The expected text is made afresh from the field (2) and the last value (5) of first_other; the
  // text found is its "12.000".
  EXPECT_EQ(text.expected, DrawText(2, 5));
  EXPECT_EQ(text.found, "12.000");
  EXPECT_EQ(text.place.line, 4);
  // At 101 against 101 the other text has no majority, and the second found leaves the verdict
  // open for the comparison with the run.
  other.exact = 101;
  EXPECT_EQ(OfSearch(other, found, kSecond, false).kind, Verdict::Kind::kOpen);
  // Fields 0 to 5 are the six numbers of a line, so field 6 is a seventh number. With no second
  // found, the verdict takes its place and text from here.
  other.first_bad = {true, 0, 6, "7", -1};
  const Verdict none = OfSearch(other, SearchResult{}, 0, true);
  EXPECT_EQ(none.kind, Verdict::Kind::kNoSecond);
  EXPECT_EQ(none.place.field, 6);
  EXPECT_EQ(none.found, "7");
  EXPECT_EQ(none.report.kind, ReportVerdict::Kind::kNotChecked);
}

// The words of verdicts the trial runs of the program tests do not all reach.
TEST(VerdictWords, SaysEachVerdictAsTheManualDoes) {
  using Kind = Verdict::Kind;
  const std::string run = "the run of clock second 1767225600 (2026-01-01 00:00:00 UTC)";
  const std::string in_that_second =
      "  the file was last modified in that second (2026-01-01 00:00:00 UTC)\n";
  // Fills in what the cases share and then calls set, so that a case can override it, as the one
  // with an earlier mtime does.
  auto verdict = [](Kind kind, auto&& set) {
    Verdict v;
    v.kind = kind;
    v.second = kSecond;
    v.mtime = kSecond;
    set(v);
    return v;
  };
  auto nothing = [](Verdict&) {};
  struct Case {
    const char* what;
    Verdict verdict;
    std::string text, trouble;
  };
  const std::vector<Case> cases = {
      {"open", verdict(Kind::kOpen, nothing), "", ""},
      {"seven numbers, a report",
       verdict(Kind::kTooFewNumbers,
               [](Verdict& v) {
                 v.numbers = 7;
                 v.report.kind = ReportVerdict::Kind::kNotChecked;
               }),
       "too little to tell: the file holds 7 numbers where it takes 8 to tell one run from "
       "another\nreport: not checked, since the file is no run to compare it with\n",
       ""},
      {"one state", verdict(Kind::kReproduces, [](Verdict& v) { v.whole = 1; }),
       "reproduces: the 1 state (the initial one) is " + run + ", byte for byte\n" + in_that_second,
       ""},
      {"cut short with two whole states",
       verdict(Kind::kCutShort,
               [](Verdict& v) {
                 v.whole = 2;
                 // Line kParticles is one past the last particle, the place of the empty line that
                 // closes a state.
                 v.stop = {true, {2, kParticles, -1}, ""};
                 v.mtime = kSecond - 3600;
               }),
       "cut short: everything present is " + run +
           ", but it stops in state 2 before its "
           "empty line\n  states 0 to 1 are whole (the initial state and 1 step)\n"
           "  the file was last modified 3,600 s before that second (2025-12-31 23:00:00 UTC)\n",
       ""},
      {"cut short before a line end",
       verdict(Kind::kCutShort,
               [](Verdict& v) {
                 v.whole = 1;
                 // The partial line has six numbers and its last space, so only the line end is
                 // missing. The wording also turns singular for one whole state, yet says "0
                 // steps".
                 v.stop = {true, {1, 3, -1}, "1 2 3 4 5 6 "};
               }),
       "cut short: everything present is " + run +
           ", but it stops in state 1, particle 3, "
           "before its line end\n  state 0 is whole (the initial state and 0 steps)\n" +
           in_that_second,
       ""},
      {"one byte after the last state",
       verdict(Kind::kTrailing,
               [](Verdict& v) {
                 v.whole = 2;
                 v.trailing_bytes = 1;
                 v.found = "\t";
               }),
       "differs: all 2 states (the initial one and 1 step) are " + run +
           ", but 1 byte follows the last one: \"\\t\"\n" + in_that_second,
       ""},
      {"the empty line changed",
       verdict(Kind::kChanged,
               [](Verdict& v) {
                 v.place = {1, kParticles, kFields};
                 // One character more than is quoted. The limit of 100 counts characters before
                 // escaping, so the quote grows to 200 and is followed by dots.
                 v.found = std::string(101, '"');
                 v.file_line = 202;
                 v.file_offset = 3000;
                 v.states = 2;
                 v.exact = 1;
                 v.differing_states = 1;
                 v.ranges = {{1, 1}};
               }),
       "differs: state 1 ends in \"" +
           [] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += "\\\"";
             return s;
           }() +
           "\"... where " + run + " writes an empty line\n" +
           "  the file's line 202, byte 3,000\n  states that differ: 1 (1 of 2)\n"
           "  state 0 is the run's, byte for byte\n" +
           in_that_second,
       ""},
      {"many states differ, some lines in CRLF, stopping inside",
       verdict(Kind::kMissing,
               [](Verdict& v) {
                 v.place = {0, 5, 0};
                 v.expected = "0 1 \x7f";
                 v.file_line = 5;
                 v.file_offset = 70;
                 v.states = 40000;
                 v.differing_states = 20000;
                 // Gives the single states 0, 2, 4 and so on up to 22, which fits the expected
                 // text as long as kShownRanges is 12. The last range is then stretched to show
                 // "22 to 1,001", and more_ranges adds the dots.
                 for (std::uint64_t s = 0; s < kShownRanges; ++s)
                   v.ranges.push_back({2 * s, 2 * s});
                 v.ranges.back().second = 1001;
                 v.more_ranges = true;
                 v.crlf_lines = 1234;
                 // No space follows "0.5", so the number itself may be unfinished, and the text
                 // names the field: x, the first of the line.
                 v.stop = {true, {39999, 0, -1}, "0.5"};
               }),
       "differs: in state 0 the file lacks the line of particle 5 that " + run +
           " writes: \"0 1 \\x7f\"\n  the file's line 5, byte 70\n"
           "  states that differ: 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22 to 1,001, ... "
           "(20,000 of 40,000)\n"
           "  1,234 lines end in CRLF (\\r\\n) where the run ends them in LF (\\n)\n"
           "  the file stops in state 39,999, particle 0, in the middle of x\n" +
           in_that_second,
       ""},
      {"CRLF, stopping inside",
       verdict(Kind::kLineEnds,
               [](Verdict& v) {
                 v.whole = 3;
                 // Nothing of the line is there, so the text says "before particle 0" rather than
                 // naming a field.
                 v.stop = {true, {3, 0, -1}, ""};
               }),
       "differs: the lines end in CRLF (\\r\\n), where " + run +
           " ends them in LF (\\n)\n"
           "  apart from the line ends, all 3 states (the initial one and 2 steps) are " +
           run + "\n  and the file stops in state 3 before particle 0\n" + in_that_second,
       ""},
      {"a report going on after the run",
       verdict(Kind::kReproduces,
               [](Verdict& v) {
                 v.whole = 2;
                 v.report.kind = ReportVerdict::Kind::kRunEnded;
                 v.report.line = 4;
                 v.report.found = "more";
               }),
       "reproduces: all 2 states (the initial one and 1 step) are " + run + ", byte for byte\n" +
           in_that_second +
           "report: differs at line 4: the run has ended, the report has "
           "\"more\"\n",
       ""},
      {"a report that cannot be read",
       verdict(Kind::kReproduces,
               [](Verdict& v) {
                 v.whole = 2;
                 v.report.kind = ReportVerdict::Kind::kUnreadable;
                 // A report that fails to be read leaves the verdict on the file in text(); the
                 // error goes to trouble() alone.
                 v.report.error = EIO;
               }),
       "reproduces: all 2 states (the initial one and 1 step) are " + run + ", byte for byte\n" +
           in_that_second,
       "gas-verify: cannot read the report: " + std::string(std::strerror(EIO)) + "\n"},
      {"a result that cannot be read",
       verdict(Kind::kUnreadable, [](Verdict& v) { v.error = EIO; }), "",
       "gas-verify: cannot read the result: " + std::string(std::strerror(EIO)) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Words words = WordsOf(c.verdict);
    EXPECT_EQ(words.text(), c.text);
    EXPECT_EQ(words.trouble(), c.trouble);
  }
}

}  // namespace
}  // namespace gas::verify
