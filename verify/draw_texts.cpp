#include "verify/draw_texts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "format/number_text.h"
#include "gas/initial_draw.h"

namespace gas::verify {

namespace {

// The field kind of field f: x; y and z, which are drawn alike; the velocities.
int KindOf(int f) { return f == 0 ? 0 : (f < 3 ? 1 : 2); }

// The value of draw r as field f, made by the program's own mapping.
double DrawValue(int f, std::int32_t r) {
  const std::array<std::int32_t, 6> draws = {r, r, r, r, r, r};
  const Point q = PointFromDraws(draws);
  const double values[kFields] = {q.x, q.y, q.z, q.Vi, q.Vj, q.Vk};
  return values[f];
}

std::string NumberText(double v) {
  char buf[format::kMaxNumberText];
  char* end = format::WriteNumber(buf, v);
  return std::string(buf, end);
}

struct Entry {
  std::string text;
  std::int32_t r;
};

// The texts of all draws of each field kind, sorted by text.
class Table {
 public:
  Table() {
    for (int kind = 0; kind < 3; ++kind) {
      const int f = kind == 0 ? 0 : (kind == 1 ? 1 : 3);
      auto& entries = entries_[static_cast<std::size_t>(kind)];
      entries.reserve(kDrawCount);
      for (std::int32_t r = 0; r < kDrawCount; ++r)
        entries.push_back({NumberText(DrawValue(f, r)), r});
      std::sort(entries.begin(), entries.end(),
                [](const Entry& x, const Entry& y) { return x.text < y.text; });
    }
  }

  // The draw whose text is text, or -1.
  std::int32_t Find(int kind, std::string_view text) const {
    const auto& entries = entries_[static_cast<std::size_t>(kind)];
    const auto it = std::lower_bound(entries.begin(), entries.end(), text,
                                     [](const Entry& e, std::string_view t) { return e.text < t; });
    return it != entries.end() && it->text == text ? it->r : -1;
  }

 private:
  std::array<std::vector<Entry>, 3> entries_;
};

const Table& Texts() {
  static const Table table;
  return table;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as std::from_chars reads one in its general format, taken whole: an
// optional "-", digits with an optional point (or a point and digits), an optional
// exponent. The value is strtod's, correctly rounded as from_chars's is; one beyond the
// range of a double is no number, as from_chars has it. (The C++ library for WebAssembly
// has no from_chars for doubles; from_chars's "inf" and "nan" are no draw either way.)
bool ReadDecimal(std::string_view text, double* v) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < n && Digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && Digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < n && Digit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  if (i != n) return false;
  const std::string copy(text);
  errno = 0;
  *v = std::strtod(copy.c_str(), nullptr);
  return errno != ERANGE;
}

}  // namespace

std::string_view FieldName(int f) {
  static constexpr std::string_view names[kFields] = {"x", "y", "z", "Vi", "Vj", "Vk"};
  return f >= 0 && f < kFields ? names[f] : "the line end";
}

Reading ReadDraw(int f, std::string_view text) {
  const int kind = KindOf(f);
  if (const std::int32_t r = Texts().Find(kind, text); r >= 0) return {Reading::Kind::kDraw, r};
  // Another text of a draw's value (more digits, another exponent form) rounds to the
  // draw's own six-digit text.
  double v = 0;
  if (!ReadDecimal(text, &v)) return {};
  if (const std::int32_t r = Texts().Find(kind, NumberText(v)); r >= 0) {
    return {Reading::Kind::kOtherText, r};
  }
  return {};
}

std::string DrawText(int f, std::int32_t r) { return NumberText(DrawValue(f, r)); }

}  // namespace gas::verify
