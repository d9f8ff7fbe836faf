#pragma once

namespace gas::verify {

// The exit statuses of gas-verify, one for each verdict (docs/gas-verify.1).
inline constexpr int kReproduces = 0;
inline constexpr int kDiffers = 1;
inline constexpr int kCutShort = 2;
inline constexpr int kNotThisProgram = 3;
inline constexpr int kTooLittle = 4;
inline constexpr int kTrouble = 5;  // usage, or a file that cannot be read

// gas-verify [result.txt [report.txt]]: the verdict on standard output, trouble on standard
// error; returns the exit status.
int Main(int argc, char** argv);

}  // namespace gas::verify
