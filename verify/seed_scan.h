#pragma once

#include <string_view>
#include <vector>

#include "verify/scan_kernel.h"

namespace gas::verify {

struct Kernel {
  std::string_view name;
  ScanKernel scan;
  bool usable;  // this processor has the instruction set it was built for
};

// Every kernel built into the program, the scalar reference first.
std::vector<Kernel> Kernels();

// The widest usable kernel.
Kernel FastestKernel();

}  // namespace gas::verify
