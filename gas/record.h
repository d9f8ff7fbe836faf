#pragma once

namespace gas {

// Appends the current state to the snapshot as one block: the initial state's block and
// every step's are written here.
void Record();

}  // namespace gas
