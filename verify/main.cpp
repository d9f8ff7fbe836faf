#include "verify/verify.h"

// Finds the clock second that drew a result.txt, runs the computation again from it and
// names the first byte that differs.
int main(int argc, char** argv) { return gas::verify::Main(argc, argv); }
