// The seed scan, 4 seeds to a vector register, for the compiler's default target.
#define GAS_SCAN_LANES 4
#define GAS_SCAN_NAME ScanPortable
#include "verify/scan_kernel.inc"
