#pragma once

namespace gas {

// One step of a run: the phases on the current state, its snapshot, and the two report
// lines (the measured and the kinetic pressure, then their difference).
void Step();

}  // namespace gas
