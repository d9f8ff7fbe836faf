/*
 * Formats the N particles behind Points as one block, so a step must call it after Change.
 */
#include "gas/record.h"

#include <cstddef>

#include "format/block_text.h"
#include "gas/output.h"
#include "gas/state.h"

namespace gas {

static_assert(static_cast<std::size_t>(N) <= text::kMaxBlockLines,
              "a block holds a line for every particle of a state");

void Record() { output::AppendBlock(text::BlockText(Points, N)); }

}  // namespace gas
