#pragma once

#include <string_view>

namespace gas::native {

// Writes "gas: what: why" as one line on standard error; why may be empty.
void WriteDiagnostic(std::string_view what, std::string_view why = {});

}  // namespace gas::native
