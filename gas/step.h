#pragma once

namespace gas {

// The phases of one step in their order: Walls, HitThePoint, Place, Change. The next
// state they write becomes the current one; F holds the step's wall impulse sum.
void Phases();

// Runs one step of the model on the current state: the phases, the snapshot block of the
// new state and the two report lines with the measured pressure, the kinetic pressure and
// their difference.
void Step();

}  // namespace gas
