// The seed scan, 8 seeds to a vector register, built with the avx2 instruction set
// (CMakeLists.txt).
#define GAS_SCAN_LANES 8
#define GAS_SCAN_NAME ScanAvx2
#include "verify/scan_kernel.inc"
