// The seed scan, 16 seeds to a vector register, built with the avx512 instruction set
// (CMakeLists.txt).
#define GAS_SCAN_LANES 16
#define GAS_SCAN_NAME ScanAvx512
#include "verify/scan_kernel.inc"
