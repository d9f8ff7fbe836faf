#pragma once

namespace gas {

// Runs one step of the model on the current state: the phases, the snapshot block of the
// new state and the two report lines with the measured pressure, the kinetic pressure and
// their difference.
void Step();

}  // namespace gas
