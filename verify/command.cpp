// gas-verify as a command: its arguments, the files it opens, the search on every core with
// its progress on a terminal, and the verdict (verify/verify.cpp) on standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "verify/file_stream.h"
#include "verify/search.h"
#include "verify/seed_scan.h"
#include "verify/verify.h"

namespace gas::verify {

namespace {

constexpr char kUsage[] = "usage: gas-verify [result.txt [report.txt]]\n";

void Trouble(std::string_view what, std::string_view why) {
  Words words;
  words.Trouble(what, why);
  std::cerr << words.trouble();
}

// Opens a file to read; -1, after saying why, when it cannot be read.
int OpenFile(const std::string& path, std::int64_t* mtime) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Trouble("cannot read " + path, std::strerror(errno));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    Trouble("cannot read " + path,
            S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : std::strerror(errno));
    ::close(fd);
    return -1;
  }
  if (mtime != nullptr) {
    *mtime = std::clamp<std::int64_t>(static_cast<std::int64_t>(st.st_mtime), -kFarthestMtime,
                                      kFarthestMtime);
  }
  return fd;
}

void ShowProgress(double done, double seconds) {
  std::string line = "\rgas-verify: searching every clock second: " +
                     std::to_string(static_cast<int>(done * 100)) + "%";
  if (done > 0.01) {
    const double left = seconds * (1 - done) / done;
    line += ", about " + std::to_string(static_cast<long long>(left + 0.5)) + " s left";
  }
  line += "\x1b[K";
  static_cast<void>(::write(STDERR_FILENO, line.data(), line.size()));
}

// The program, but for the check that the verdict was written.
int Verify(int argc, char** argv) {
  std::vector<std::string> files;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && (arg == "-h" || arg == "--help")) {
      std::cout << kUsage;
      return kReproduces;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      Trouble("unknown option " + arg, "");
      std::cerr << kUsage;
      return kTrouble;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() > 2) {
    Trouble("too many files", "");
    std::cerr << kUsage;
    return kTrouble;
  }
  if (files.empty()) files.emplace_back("result.txt");

  std::int64_t mtime = 0;
  const int fd = OpenFile(files[0], &mtime);
  if (fd < 0) return kTrouble;
  const int report_fd = files.size() > 1 ? OpenFile(files[1], nullptr) : -1;
  if (files.size() > 1 && report_fd < 0) return kTrouble;

  FileStream result(fd);
  const FirstBlock first = ReadFirstBlock(result);
  if (result.error() != 0) {
    Trouble("cannot read " + files[0], std::strerror(result.error()));
    return kTrouble;
  }
  Words out;
  int status = TooLittleToTell(first, result.available() == 0, out);
  if (status == kNoVerdict) {
    SearchResult found;
    if (first.draws.known > 0) {
      SearchOptions options;
      options.mtime = mtime;
      options.threads = std::max(1u, std::thread::hardware_concurrency());
      options.scan = FastestKernel().scan;
      const bool terminal = ::isatty(STDERR_FILENO) == 1;
      if (terminal) options.progress = ShowProgress;
      found = FindSeed(first.draws, options);
      if (terminal && found.window == 2) {
        static_cast<void>(::write(STDERR_FILENO, "\r\x1b[K", 4));
      }
    }
    const std::int64_t second = found.found ? NearestSecond(found.seed, mtime) : 0;
    status = NotThisProgram(first, found, second, out);
    if (status == kNoVerdict) {
      FileStream report(report_fd);
      status = CompareWithRun(result, report_fd >= 0 ? &report : nullptr, second, mtime, out);
      std::cout << out.text();
      // Standard error is tied to standard output: a write to it would flush the verdict
      // before Main checks that it could be written.
      if (!out.trouble().empty()) std::cerr << out.trouble();
      ::close(fd);
      if (report_fd >= 0) ::close(report_fd);
      return status;
    }
  }
  if (report_fd >= 0) {
    NoRunForTheReport(out);
    ::close(report_fd);
  }
  std::cout << out.text();
  return status;
}

}  // namespace

int Main(int argc, char** argv) {
  const int status = Verify(argc, argv);
  // A verdict that did not reach standard output (a full disk, /dev/full) is trouble too.
  errno = 0;
  std::cout.flush();
  if (!std::cout) {
    Trouble("cannot write the verdict to standard output", errno != 0 ? std::strerror(errno) : "");
    return kTrouble;
  }
  return status;
}

}  // namespace gas::verify
