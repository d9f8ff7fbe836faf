#include "run/record.h"

#include "gas/state.h"
#include "text/block_file.h"
#include "text/block_text.h"

namespace gas {

void Record() { text::AppendSnapshotBlock(text::BlockText(Points, N)); }

}  // namespace gas
