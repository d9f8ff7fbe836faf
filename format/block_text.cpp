#include "format/block_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace gas::format {

namespace {

// The one buffer every block is formatted into, so a step allocates nothing.
char block_buffer[kMaxBlockText];

// The text of one number, followed by its space, the way a block last wrote it; to begin
// with the text of +0.
struct Remembered {
  std::uint64_t bits = 0;
  // The text from the first byte, its length in the last; WriteNumber's text and the
  // space take at most 14 bytes, so the length byte is never part of it.
  char text[kMaxNumberText] = {'0', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
};
static_assert(kMaxNumberText == 16, "the number, its space and the length byte");

// A velocity changes only at a wall or a contact, and a particle turned back at a wall
// again and again comes back to the same values, so about two thirds of the numbers of a
// long run are ones the same place held one or two blocks before. Each place of a block
// keeps the last two texts it wrote, the more recently written first. Every entry starts
// as the text of +0, so it is always a true pair of a value and its text and a look-up
// needs no check of its own.
struct RecentTexts {
  Remembered recent[2];
};

RecentTexts recent_texts[kMaxBlockLines * kFieldsPerLine];

// Writes v followed by its space at out, from the entry that holds it or, when neither
// does, formatting it into the older entry, which then becomes the more recent one.
char* WriteField(char* out, RecentTexts& texts, double v) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const Remembered* hit = &texts.recent[0];
  if (bits != hit->bits) {
    hit = &texts.recent[1];
    if (bits != hit->bits) {
      texts.recent[1] = texts.recent[0];
      Remembered& fresh = texts.recent[0];
      fresh.bits = bits;
      char* end = WriteNumber(fresh.text, v);
      *end++ = ' ';
      fresh.text[kMaxNumberText - 1] = static_cast<char>(end - fresh.text);
      hit = &fresh;
    }
  }
  // Sixteen bytes go over, fewer count: kMaxLineText leaves room for that.
  std::memcpy(out, hit->text, kMaxNumberText);
  return out + static_cast<unsigned char>(hit->text[kMaxNumberText - 1]);
}

}  // namespace

std::string_view BlockFromValues(const double* values, std::size_t lines) noexcept {
  if (lines > kMaxBlockLines) lines = kMaxBlockLines;
  char* out = block_buffer;
  for (std::size_t line = 0; line < lines; ++line) {
    for (std::size_t f = 0; f < kFieldsPerLine; ++f) {
      const std::size_t s = line * kFieldsPerLine + f;
      out = WriteField(out, recent_texts[s], values[s]);
    }
    *out++ = '\n';
  }
  *out++ = '\n';
  return {block_buffer, static_cast<std::size_t>(out - block_buffer)};
}

}  // namespace gas::format
