#include "run/step.h"

#include "gas/state.h"
#include "run/record.h"
#include "text/console.h"

namespace gas {

void Step() {
  Walls();
  HitThePoint();
  Place();
  Change();
  Record();

  F = F * kImpulseScale / static_cast<double>(t * S);
  // The first report line is written in two parts: the measured pressure and a space
  // here, then Energy adds the kinetic pressure and the line end.
  text::ConsoleNumber(F);
  text::ConsoleText(" ");
  Energy();
  text::ConsoleText(" ");
  text::ConsoleNumber(F - p);
  text::ConsoleText("\n");
  F = 0;
  p = 0;
}

}  // namespace gas
