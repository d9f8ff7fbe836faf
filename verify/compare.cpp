#include "verify/compare.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "verify/file_stream.h"

namespace gas::verify {

namespace {

// A line without the carriage return that a CRLF line end leaves before the line end.
std::string_view Body(const Line& line) {
  std::string_view text = line.text;
  // Only an ended line loses its carriage return; on a last line without a line end it stays part
  // of the text.
  if (line.ended && !text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// Piece f of a particle line split at its spaces; piece 6 is whatever follows the sixth
// space, so nothing on a line of the run.
std::string_view Piece(std::string_view line, int f) {
  for (int i = 0; i < f && i < 6; ++i) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {};
    line.remove_prefix(space + 1);
  }
  if (f >= 6) return line;
  return line.substr(0, line.find(' '));
}

std::size_t CommonPrefix(std::string_view x, std::string_view y) {
  const std::size_t n = std::min(x.size(), y.size());
  std::size_t i = 0;
  while (i < n && x[i] == y[i]) ++i;
  return i;
}

}  // namespace

void SnapshotCheck::Block(std::string_view block) {
  // Blocks that a report's comparison still asks for, past the end of the file.
  if (!WantsMore()) return;
  const std::uint64_t state = states_++;
  if (!by_lines_) {
    const std::size_t have = file_.Want(block.size());
    const std::size_t n = std::min(have, block.size());
    if (std::memcmp(file_.data(), block.data(), n) == 0) {
      if (n == block.size()) {
        file_.Skip(n, kBlockLines);
        ++exact_;
        exact_end_ = file_.offset();
        return;
      }
      // The file ends within this block, and all of it that is there is the run's.
      const std::string_view present = block.substr(0, n);
      const auto line = static_cast<int>(std::count(present.begin(), present.end(), '\n'));
      const std::size_t last = present.rfind('\n');
      const std::string_view partial =
          last == std::string_view::npos ? present : present.substr(last + 1);
      file_.Skip(n);
      end_state_ = state;
      EndInside(line, std::string(partial));
      return;
    }
    // Nothing was skipped on the mismatch, so CompareLines reads the same block again from its
    // first line.
    by_lines_ = true;
  }
  // CompareLines takes its state number from here, so this must be set first.
  end_state_ = state;
  CompareLines(block);
}

bool SnapshotCheck::WantsMore() {
  if (ended_inside_) return false;
  if (by_lines_) return file_.PeekLine() != nullptr;
  return file_.Want(1) > 0;
}

bool SnapshotCheck::Same(const Line& line, std::string_view run) {
  if (!line.ended || line.length != line.text.size()) return false;
  if (line.text == run) return true;
  if (Body(line) == run && line.text.size() == run.size() + 1) {
    // Counted on each match, so a caller that gets true must consume the line without asking
    // again.
    ++crlf_lines_;
    return true;
  }
  return false;
}

void SnapshotCheck::EndInside(int line, std::string partial) {
  ended_inside_ = true;
  end_line_ = line;
  end_partial_ = std::move(partial);
}

void SnapshotCheck::MarkDiffering(std::uint64_t state) {
  // States must come in ascending order, as only the last range is looked at; several differences
  // in one state count once. States 3, 4 and 7 give the ranges 3-4 and 7-7.
  if (differing_states_ > 0 && ranges_.back().second >= state) return;
  ++differing_states_;
  if (!ranges_.empty() && ranges_.back().second + 1 == state) {
    ranges_.back().second = state;
  } else if (ranges_.size() < kMaxRanges) {
    ranges_.emplace_back(state, state);
  } else {
    // Past the ranges kept, the last one stands for where counting has got to.
    ranges_.back().second = std::max(ranges_.back().second, state);
  }
}

// Marks the state of the run's line index as differing; the first time, keeps where and
// how: a changed line down to its first differing field.
void SnapshotCheck::Note(Difference::Kind kind, int index, const Line& line,
                         const std::vector<std::string_view>& run) {
  const bool first = differing_states_ == 0;
  MarkDiffering(end_state_);
  if (!first) return;
  first_.kind = kind;
  first_.state = end_state_;
  first_.line = index;
  first_.file_line = line.number;
  first_.file_offset = line.offset;
  const std::string_view mine = run[static_cast<std::size_t>(index)];
  const std::string_view theirs = Body(line);
  first_.file_whole = line.text;
  if (kind != Difference::Kind::kChanged) {
    first_.run = mine;
    first_.file = theirs;
    return;
  }
  const std::size_t common = CommonPrefix(mine, theirs);
  first_.file_offset = line.offset + common;
  first_.field = static_cast<int>(
      std::count(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(common), ' '));
  first_.run = Piece(mine, first_.field);
  first_.file = Piece(theirs, first_.field);
  if (index + 1 == static_cast<int>(run.size()) || first_.run == first_.file) {
    // The empty line, or a difference in the spaces after the last number.
    first_.field = 6;
    first_.run = mine.substr(common);
    first_.file = theirs.substr(common);
  }
}

void SnapshotCheck::CompareLines(std::string_view block) {
  std::vector<std::string_view> run;
  run.reserve(kBlockLines);
  for (std::size_t start = 0; start < block.size();) {
    const std::size_t stop = block.find('\n', start);
    if (stop == std::string_view::npos) break;
    run.push_back(block.substr(start, stop - start));
    start = stop + 1;
  }
  const auto lines = static_cast<int>(run.size());
  int index = 0;
  while (index < lines) {
    const std::string_view mine = run[static_cast<std::size_t>(index)];
    Line line;
    if (!file_.NextLine(line)) {
      EndInside(index, {});
      return;
    }
    if (Same(line, mine)) {
      ++index;
      continue;
    }
    if (!line.ended && line.length == line.text.size() &&
        mine.substr(0, line.text.size()) == line.text) {
      EndInside(index, line.text);
      return;
    }
    const Line* next = file_.PeekLine();
    if (next != nullptr && Same(*next, mine)) {
      Note(Difference::Kind::kInserted, index, line, run);
      Line taken;
      file_.NextLine(taken);
      ++index;
      continue;
    }
    if (index + 1 < lines && Same(line, run[static_cast<std::size_t>(index + 1)])) {
      Note(Difference::Kind::kMissing, index, line, run);
      index += 2;
      continue;
    }
    if (index == lines - 1) {
      // A line where the empty line that ends the state belongs: the empty line is taken for
      // missing, and the line is left to begin the next state.
      Note(Difference::Kind::kMissing, index, line, run);
      file_.GiveBack(std::move(line));
      ++index;
      continue;
    }
    Note(Difference::Kind::kChanged, index, line, run);
    ++index;
  }
}

void ReportCheck::Text(std::string_view s) {
  // A call may end in the middle of a line: "ab" and then "c\nd" compare "abc" and keep "d" for
  // the next call.
  pending_.append(s);
  std::size_t start = 0;
  for (;;) {
    const std::size_t stop = pending_.find('\n', start);
    if (stop == std::string::npos) break;
    CompareLine(std::string_view(pending_).substr(start, stop - start));
    start = stop + 1;
  }
  pending_.erase(0, start);
}

void ReportCheck::Differ(std::uint64_t line, std::string run, std::string report) {
  settled_ = true;
  outcome_ = Outcome::kDiffers;
  line_ = line;
  run_text_ = std::move(run);
  report_text_ = std::move(report);
}

void ReportCheck::CompareLine(std::string_view run) {
  if (settled_) return;
  Line line;
  if (!file_.NextLine(line)) {
    settled_ = true;
    outcome_ = Outcome::kCutShort;
    line_ = file_.lines();
    return;
  }
  // Unlike in the snapshot, a carriage return before the line end makes the line differ.
  if (line.ended && line.length == line.text.size() && line.text == run) return;
  if (!line.ended && line.length == line.text.size() &&
      run.substr(0, line.text.size()) == line.text) {
    settled_ = true;
    outcome_ = Outcome::kCutShort;
    line_ = line.number;
    return;
  }
  Differ(line.number, std::string(run), line.text);
}

// The step count is kept with the closing line, because only Finish knows how many steps the run
// took in the end.
void ReportCheck::Boundary(std::uint64_t steps) {
  if (settled_) return;
  const Line* next = file_.PeekLine();
  if (next == nullptr || next->text != kClosingLine || next->length != kClosingLine.size()) return;
  Line closing;
  file_.NextLine(closing);
  settled_ = true;
  closed_ = true;
  closed_after_ = steps;
  line_ = closing.number;
  Line extra;
  if (file_.NextLine(extra)) Differ(extra.number, {}, extra.text);
}

bool ReportCheck::WantsMore() { return !settled_ && file_.PeekLine() != nullptr; }

void ReportCheck::Finish(std::uint64_t steps) {
  if (outcome_ == Outcome::kDiffers) return;
  if (closed_) {
    // A report closed after 40 steps passes only if the run also ends at 40; with 100 it differs
    // at the closing line.
    if (closed_after_ != steps) Differ(line_, {}, std::string(kClosingLine));
    return;
  }
  // Every line compared so far matched, but no closing line was met at a boundary.
  if (!settled_) {
    settled_ = true;
    outcome_ = Outcome::kCutShort;
    line_ = file_.lines();
  }
}

}  // namespace gas::verify
