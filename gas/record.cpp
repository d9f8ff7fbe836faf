/*
 * Formats the N particles of Points as one text block and appends it.
 */
#include "gas/record.h"

#include <cstddef>

#include "format/block_text.h"
#include "gas/output.h"
#include "gas/state.h"

namespace gas {

static_assert(static_cast<std::size_t>(N) <= format::kMaxBlockLines,
              "a block holds a line for every particle of a state");

// Step runs Change first, so Points already holds the new state.
void Record() { output::AppendBlock(format::BlockText(Points, N)); }

}  // namespace gas
