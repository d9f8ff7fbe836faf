/*
 * Chains the writers of a particle line, each starting where the last one returned, so the caller
 * must leave kMaxLineText bytes at out; also holds the static buffer for blocks.
 */
#include "text/block_text.h"

namespace gas::text {

namespace {

char block_buffer[kMaxBlockText];

char* WriteField(char* out, double v) noexcept {
  out = WriteNumber(out, v);
  *out++ = ' ';
  return out;
}

}  // namespace

char* WriteParticleLine(char* out, double x, double y, double z, double vi, double vj,
                        double vk) noexcept {
  out = WriteField(out, x);
  out = WriteField(out, y);
  out = WriteField(out, z);
  out = WriteField(out, vi);
  out = WriteField(out, vj);
  out = WriteField(out, vk);
  *out++ = '\n';
  return out;
}

char* BlockBuffer() noexcept { return block_buffer; }

}  // namespace gas::text
