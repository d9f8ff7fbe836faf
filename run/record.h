#pragma once

namespace gas {

// Appends the current state to the snapshot file as one block.
void Record();

}  // namespace gas
