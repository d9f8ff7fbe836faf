#include "run/step.h"

#include <cstdint>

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

  const std::int32_t S = 2 * (a * b + b * c + c * a);  // wall area
  F = F * 10 / static_cast<double>(t * S);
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
