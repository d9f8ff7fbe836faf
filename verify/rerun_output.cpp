// gas-verify's output of the computation: it runs only to be compared (verify/rerun.cpp).
#include <cstdint>
#include <string_view>

#include "gas/output.h"
#include "verify/rerun.h"

namespace gas::output {

void ConsoleText(std::string_view s) { verify::RerunText(s); }

void ConsoleNumber(double v) { verify::RerunNumber(v); }

void StartSnapshot() {}

void AppendBlock(std::string_view block) { verify::RerunBlock(block); }

std::int64_t ClockSecond() { return verify::RerunSecond(); }

}  // namespace gas::output
