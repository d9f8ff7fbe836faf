#include "gas/step.h"

#include "gas/output.h"
#include "gas/record.h"
#include "gas/state.h"

namespace gas {

void Phases() {
  Walls();
  HitThePoint();
  Place();
  Change();
}

void Step() {
  Phases();
  Record();

  F = F * kImpulseScale / static_cast<double>(t * S);
  // The first report line is written in two parts: the measured pressure and a space
  // here, then Energy adds the kinetic pressure and the line end.
  output::ConsoleNumber(F);
  output::ConsoleText(" ");
  Energy();
  output::ConsoleText(" ");
  output::ConsoleNumber(F - p);
  output::ConsoleText("\n");
  F = 0;
  p = 0;
}

}  // namespace gas
