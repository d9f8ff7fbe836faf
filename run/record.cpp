/*
 * Turns the particle state into snapshot text.
 */
#include "run/record.h"

#include "gas/output.h"
#include "gas/state.h"
#include "text/block_text.h"

namespace gas {

// Step calls this after Change, so the block shows the new state.
void Record() { output::AppendBlock(text::BlockText(Points, N)); }

}  // namespace gas
