// gas-verify as a command: its arguments, the files it opens, the search on every core with
// its progress on a terminal, and the verdict (decided in verify/verify.cpp, worded in
// verify/words.cpp) on standard output.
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

// The files named on the command line, result.txt when none; false, after saying why, on a
// usage error or for help, status then being the exit status.
bool Arguments(int argc, char** argv, std::vector<std::string>& files, int& status) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && (arg == "-h" || arg == "--help")) {
      std::cout << kUsage;
      status = kReproduces;
      return false;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      Trouble("unknown option " + arg, "");
      std::cerr << kUsage;
      status = kTrouble;
      return false;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() > 2) {
    Trouble("too many files", "");
    std::cerr << kUsage;
    status = kTrouble;
    return false;
  }
  if (files.empty()) files.emplace_back("result.txt");
  return true;
}

// The seed of the first block, searched for on every core from the file's time, with the
// progress on a terminal.
SearchResult Search(const FirstBlock& first, std::int64_t mtime) {
  if (first.draws.known == 0) return {};
  SearchOptions options;
  options.mtime = mtime;
  options.threads = std::max(1u, std::thread::hardware_concurrency());
  options.scan = FastestKernel().scan;
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  if (terminal) options.progress = ShowProgress;
  SearchResult found = FindSeed(first.draws, options);
  if (terminal && found.window == 2) static_cast<void>(::write(STDERR_FILENO, "\r\x1b[K", 4));
  return found;
}

// The program, but for the check that the verdict was written.
int Verify(int argc, char** argv) {
  std::vector<std::string> files;
  int status = kTrouble;
  if (!Arguments(argc, argv, files, status)) return status;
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
  const bool report = report_fd >= 0;
  Verdict verdict = OfFirstBlock(first, result.available() == 0, report);
  if (verdict.kind == Verdict::Kind::kOpen) {
    const SearchResult found = Search(first, mtime);
    const std::int64_t second = found.found ? NearestSecond(found.seed, mtime) : 0;
    verdict = OfSearch(first, found, second, report);
    if (verdict.kind == Verdict::Kind::kOpen) {
      FileStream report_file(report_fd);
      verdict = CompareWithRun(result, report ? &report_file : nullptr, second, mtime);
    }
  }
  const Words words = WordsOf(verdict);
  std::cout << words.text();
  // Standard error is tied to standard output: a write to it would flush the verdict before
  // Main checks that it could be written.
  if (!words.trouble().empty()) std::cerr << words.trouble();
  ::close(fd);
  if (report) ::close(report_fd);
  return verdict.status;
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
