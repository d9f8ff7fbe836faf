#include "export/particle_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace gas::exporter {
namespace {

struct Checked {
  bool quick = false;
  std::size_t quick_length = 0;
  std::size_t quick_velocities = 0;
  LineFault fault;
  std::size_t velocities = 0;
};

// Both checks of text as the first line of a buffer that holds more than the fast path
// reads, the line end included in text or not.
Checked Check(const std::string& text) {
  std::string buffer = text + std::string(kQuickSpan, '7');
  Checked c;
  c.quick = QuickParticleLine(buffer.data(), &c.quick_length, &c.quick_velocities);
  const std::size_t end = text.find('\n');
  const bool ended = end != std::string::npos;
  const LineView line{buffer.data(), buffer.data() + (ended ? end : text.size()), ended, !ended};
  const char* velocities = nullptr;
  c.fault = CheckParticleLine(line, &velocities);
  if (c.fault.what.empty()) c.velocities = static_cast<std::size_t>(velocities - buffer.data());
  return c;
}

TEST(ParticleLine, ProgramLinesPassBothChecksWithTheirVelocities) {
  struct Case {
    std::string line;
    std::string velocities;
  };
  const std::vector<Case> cases = {
      {"94.0329 3.81204 6.07556 0.697348 2.89651 -3.31706 \n", "0.697348 2.89651 -3.31706 \n"},
      {"100 10 1 -10 0.5 3.25 \n", "-10 0.5 3.25 \n"},
      {"1e+006 5e-005 -0 1.23457e+006 -2.22507e-308 0 \n", "1.23457e+006 -2.22507e-308 0 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Checked checked = Check(c.line);
    EXPECT_EQ(checked.fault.what, "");
    EXPECT_EQ(c.line.substr(checked.velocities), c.velocities);
    ASSERT_TRUE(checked.quick);
    EXPECT_EQ(checked.quick_length, c.line.size());
    EXPECT_EQ(checked.quick_velocities, checked.velocities);
  }
}

TEST(ParticleLine, InfinityAndNanAreLeftToTheCarefulCheck) {
  const Checked c = Check("inf -inf nan 1 -0 5e-005 \n");
  EXPECT_FALSE(c.quick);
  EXPECT_EQ(c.fault.what, "");
  EXPECT_EQ(c.velocities, 13u);
}

TEST(ParticleLine, DamageIsFoundInItsField) {
  struct Case {
    std::string line;
    int field;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"1 2 3 4 5 6", 6, "the file ends inside the line"},
      {"1 2 3 4 5 6\n", 6, "no space after the number (every number is followed by one)"},
      {"1 2 3 4 5 \n", 6, "the line ends after 5 numbers, where a particle line holds 6"},
      {"\n", 0, "an empty line where a particle line should be"},
      {"1 2 3 4 5 6 7 \n", 7, "the line goes on after its six numbers"},
      {"1 2 3 4 5 6 \r\n", 7, "a carriage return before the line end"},
      {" 1 2 3 4 5 6 \n", 1, "a second space before the number"},
      {"1 2 3.4.5 4 5 6 \n", 3, "\"3.4.5\" is not a number"},
      {"1 2 3 4e+006e+006 5 6 \n", 4, "\"4e+006e+006\" is not a number"},
      {"1 2 3 4 5e+006.5 6 \n", 5, "\"5e+006.5\" is not a number"},
      {"1 2 3 4 5 1e+06 \n", 6, "\"1e+06\" is not a number"},
      {"1 2 3 4 5 1e006 \n", 6, "\"1e006\" is not a number"},
      {"1 -.5 3 4 5 6 \n", 2, "\"-.5\" is not a number"},
      {"1 5. 3 4 5 6 \n", 2, "\"5.\" is not a number"},
      {"1 2-3 3 4 5 6 \n", 2, "\"2-3\" is not a number"},
      {"1 -nan 3 4 5 6 \n", 2, "\"-nan\" is not a number"},
      {"1 --2 3 4 5 6 \n", 2, "\"--2\" is not a number"},
      {"1 2 3 4 5 " + std::string(33, '9') + " \n", 6, "a number of more than 32 characters"},
      {std::string("1 2 \x01\xff 4 5 6 \n"), 3, "\"\\x01\\xff\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Checked checked = Check(c.line);
    EXPECT_FALSE(checked.quick);
    EXPECT_EQ(checked.fault.field, c.field);
    EXPECT_EQ(checked.fault.what, c.what);
  }
  // The longest number that passes: 32 characters.
  const Checked longest = Check("1 2 3 4 5 " + std::string(32, '9') + " \n");
  EXPECT_EQ(longest.fault.what, "");
  EXPECT_TRUE(longest.quick);
}

// The fast path may leave any line to the careful check, but must never pass one that the
// careful check refuses, nor give another length or another place for the velocities.
// Lines of the program, with bytes put in, changed and taken out at random.
TEST(ParticleLine, FastPathPassesOnlyWhatTheCarefulCheckPasses) {
  const std::vector<std::string> lines = {
      "94.0329 3.81204 6.07556 0.697348 2.89651 -3.31706 \n",
      "1e+006 5e-005 -0 1.23457e+006 -2.22507e-308 0 \n",
      "-12.5 0.00946074 100 -1.5e+010 7 8.25e-005 \n",
  };
  const std::string alphabet = "0123456789.e+- \n-e.";
  std::mt19937_64 random(20260101);
  std::int64_t passed = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string line = lines[random() % lines.size()];
    for (int changes = 1 + static_cast<int>(random() % 3); changes > 0; --changes) {
      const std::size_t at = random() % line.size();
      const char byte = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          line[at] = byte;
          break;
        case 1:
          line.insert(at, 1, byte);
          break;
        default:
          line.erase(at, 1);
          break;
      }
    }
    if (line.empty()) continue;
    const Checked c = Check(line);
    if (!c.quick) continue;
    ++passed;
    ASSERT_EQ(c.fault.what, "") << line;
    ASSERT_EQ(c.quick_length, line.find('\n') + 1) << line;
    ASSERT_EQ(c.quick_velocities, c.velocities) << line;
  }
  // Enough of the changed lines are still particle lines for the comparison to mean something.
  EXPECT_GT(passed, 10000);
}

// A text of the table of cases with its escapes (\n, \r, \t, \\, \xNN) undone.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'n') {
      out += '\n';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The table of cases that the viewer's reader is held to as well.
TEST(ParticleLine, RulesAsTheSharedTableOfCasesSays) {
  std::ifstream table(GAS_CASES_DIR "/particle_lines.tsv");
  ASSERT_TRUE(table) << GAS_CASES_DIR "/particle_lines.tsv";
  std::string row;
  int cases = 0;
  bool header = true;
  while (std::getline(table, row)) {
    if (row.empty() || row[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    const std::size_t tab = row.find('\t');
    ASSERT_NE(tab, std::string::npos) << row;
    const std::string line = Unescaped(row.substr(0, tab));
    const std::string ruling = row.substr(tab + 1);
    SCOPED_TRACE(row);
    const Checked c = Check(line);
    const std::string got =
        c.fault.what.empty() ? "ok" : std::to_string(c.fault.field) + ": " + c.fault.what;
    EXPECT_EQ(got, ruling);
    // The fast path passes only lines the careful check passes.
    if (c.quick) {
      EXPECT_EQ(ruling, "ok");
    }
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace gas::exporter
