// The seed scan, 4 seeds to a vector register, built with the sse41 instruction set
// (CMakeLists.txt).
#define GAS_SCAN_LANES 4
#define GAS_SCAN_NAME ScanSse41
#include "verify/scan_kernel.inc"
