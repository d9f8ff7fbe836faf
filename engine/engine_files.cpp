// The page's rules of a snapshot file, the same code as gas-export's and gas-verify's: the
// trajectory formats (export/snapshot_export.cpp), and the check of a run with its seed
// scan, verdict and words (verify/). The page hands the files over through two functions
// of its own, which the module imports: gas.read, the next bytes of a file (0 result.txt,
// 1 the report), and gas.write, the next bytes of a trajectory. A verdict or a message
// waits in the module's words until the page takes it.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "export/snapshot_export.h"
#include "verify/draw_texts.h"
#include "verify/file_stream.h"
#include "verify/scan_kernel.h"
#include "verify/search.h"
#include "verify/verify.h"

extern "C" {
// Fills at most n bytes at into with the next bytes of file (0 result.txt, 1 the report) and
// returns how many, 0 at its end, a negative number when it cannot be read.
__attribute__((import_module("gas"), import_name("read"))) std::int32_t GasRead(std::int32_t file,
                                                                                char* into,
                                                                                std::int32_t n);
// Takes the next n bytes of the trajectory at from; returns how many, a negative number
// when they cannot be kept.
__attribute__((import_module("gas"), import_name("write"))) std::int32_t GasWrite(const char* from,
                                                                                  std::int32_t n);
}

namespace gas::engine {

namespace {

// The most bytes asked of the page in one read or given in one write.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 22;

struct Files {
  std::vector<char> buffer;  // bytes the page puts into the module: a name, a first block
  std::string words;         // the verdict or the message for the page
  std::string trouble;       // what stopped a check, for the page to say
  verify::FirstBlock first;
  // The readings of the first block that the search tries in each window, in order, each
  // with the anchors of its scan; reading, the one the next scan is for.
  std::vector<verify::KnownDraws> readings;
  std::vector<verify::Anchors> anchors;
  std::size_t reading = 0;
  std::vector<std::uint32_t> found;  // the seeds a scan hands on to be checked whole
  verify::SearchResult best;
  std::int64_t second = 0;
  std::uint64_t states = 0;  // the states of the run that the last check compared
  std::int64_t exported = 0;
};

Files files;

// A second from the page, whole and far enough from the ends of the range for the search's
// windows around it.
std::int64_t SecondOf(double second) {
  constexpr auto kFar = static_cast<double>(verify::kFarthestMtime);
  if (!(second >= -kFar)) return -verify::kFarthestMtime;
  if (!(second <= kFar)) return verify::kFarthestMtime;
  return static_cast<std::int64_t>(second);
}

std::int64_t ReadFile(std::int32_t file, char* into, std::size_t n) {
  const std::int32_t got =
      GasRead(file, into, static_cast<std::int32_t>(n < kMostAtOnce ? n : kMostAtOnce));
  return got < 0 ? -EIO : got;
}

// The first n bytes of the buffer, no more than it holds.
std::string_view Buffered(std::int32_t n) {
  const std::size_t held = files.buffer.size();
  const std::size_t want = n > 0 ? static_cast<std::size_t>(n) : 0;
  return {files.buffer.data(), want < held ? want : held};
}

// Keeps the verdict's words for the page; returns its exit status.
int Said(const verify::Verdict& verdict) {
  const verify::Words words = verify::WordsOf(verdict);
  files.words = words.text();
  files.trouble = words.trouble();
  return verdict.status;
}

}  // namespace

}  // namespace gas::engine

extern "C" {

// Room for n bytes that the page writes before the next call: a file's name, the start of
// a file.
GAS_EXPORT("gas_buffer") char* GasBuffer(std::int32_t n) {
  auto& buffer = gas::engine::files.buffer;
  buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 1);
  return buffer.data();
}

// The words of the last verdict or message, and the trouble that stopped a check.
GAS_EXPORT("gas_words_data") const char* GasWordsData() { return gas::engine::files.words.data(); }
GAS_EXPORT("gas_words_size") std::size_t GasWordsSize() { return gas::engine::files.words.size(); }
GAS_EXPORT("gas_trouble_data") const char* GasTroubleData() {
  return gas::engine::files.trouble.data();
}
GAS_EXPORT("gas_trouble_size") std::size_t GasTroubleSize() {
  return gas::engine::files.trouble.size();
}

// Writes states first to last (last -1: to the end) of result.txt (file 0) as extended XYZ
// (format 0) or a LAMMPS dump (1), as gas-export does, through gas.write; the file's name,
// name_size bytes, is in the buffer. Returns gas-export's exit status (0 whole, 1 cut or
// damaged, 2 a file that cannot be read or written); its message is in the words.
GAS_EXPORT("gas_export")
std::int32_t GasExport(std::int32_t format, std::int32_t first, std::int32_t last,
                       std::int32_t name_size) {
  using namespace gas::exporter;
  auto& files = gas::engine::files;
  const std::string name(gas::engine::Buffered(name_size));
  const Streams streams{
      [](char* into, std::size_t n) { return gas::engine::ReadFile(0, into, n); },
      [](const char* from, std::size_t n) -> std::int64_t {
        const std::int32_t wrote = GasWrite(
            from,
            static_cast<std::int32_t>(n < gas::engine::kMostAtOnce ? n : gas::engine::kMostAtOnce));
        return wrote < 0 ? -EIO : wrote;
      }};
  StateRange range;
  range.first = first > 0 ? first : 0;
  if (last >= 0) range.last = last;
  const ExportResult result =
      ExportSnapshots(streams, format == 1 ? Format::kLammps : Format::kXyz, range);
  files.words = ExportMessage(name, result, range);
  files.trouble.clear();
  files.exported = result.states;
  if (result.failed_input || result.failed_output) return 2;
  return result.whole ? 0 : 1;
}

// How many states the last export wrote.
GAS_EXPORT("gas_exported") std::int32_t GasExported() {
  return static_cast<std::int32_t>(gas::engine::files.exported);
}

// This program's text of draw r (0..32767) as field f (0..5) into the words, and the draw
// whose text the n bytes of the buffer are as field f: -1 when they are none; the page's
// tests make their trial files with these.
GAS_EXPORT("gas_draw_text") void GasDrawText(std::int32_t f, std::int32_t r) {
  gas::engine::files.words = gas::verify::DrawText(f, r);
}
GAS_EXPORT("gas_read_draw") std::int32_t GasReadDraw(std::int32_t f, std::int32_t n) {
  const gas::verify::Reading reading = gas::verify::ReadDraw(f, gas::engine::Buffered(n));
  return reading.kind == gas::verify::Reading::Kind::kDraw ? reading.r : -1;
}

// How many of a result.txt's first bytes gas_verify_first reads.
GAS_EXPORT("gas_first_block_bytes") std::int32_t GasFirstBlockBytes() {
  return static_cast<std::int32_t>(gas::verify::kFirstBlockBytes);
}

// Reads the first block from the n bytes of the buffer, the start of a result.txt; with
// report, a report was given too. Returns the verdict when the block is too little to
// tell (its words written), kNoVerdict (-1) when the seed is to be searched for.
GAS_EXPORT("gas_verify_first") std::int32_t GasVerifyFirst(std::int32_t n, std::int32_t report) {
  using namespace gas::verify;
  auto& files = gas::engine::files;
  std::size_t at = 0;
  const std::size_t size = gas::engine::Buffered(n).size();
  FileStream start([&](char* into, std::size_t want) -> std::int64_t {
    const std::size_t k = want < size - at ? want : size - at;
    std::memcpy(into, files.buffer.data() + at, k);
    at += k;
    return static_cast<std::int64_t>(k);
  });
  files.first = ReadFirstBlock(start);
  files.readings = Readings(files.first.draws);
  files.anchors.clear();
  for (const KnownDraws& reading : files.readings) files.anchors.push_back(ChooseAnchors(reading));
  files.reading = 0;
  return gas::engine::Said(OfFirstBlock(files.first, start.available() == 0, report != 0));
}

// How many draws the first block gives, and how many anchors the scan of the block as it
// stands has: with none, there is nothing to search for.
GAS_EXPORT("gas_verify_anchors") std::int32_t GasVerifyAnchors() {
  const auto& files = gas::engine::files;
  return files.first.draws.known > 0 && !files.anchors.empty() ? files.anchors[0].count : 0;
}

// How many readings of the first block the search tries in each window, one after the
// other as gas-verify does: the block as it stands (reading 0) and, for a whole block of 98
// to 102 lines but not 100, its lines shifted back into place (reading 1).
GAS_EXPORT("gas_verify_readings") std::int32_t GasVerifyReadings() {
  return static_cast<std::int32_t>(gas::engine::files.readings.size());
}

// Makes reading i the one gas_verify_scan scans for and returns how many anchors its scan
// has: with none, the search passes it by. An i out of range chooses none (0 anchors).
GAS_EXPORT("gas_verify_reading") std::int32_t GasVerifyReading(std::int32_t i) {
  auto& files = gas::engine::files;
  const auto at = static_cast<std::size_t>(i);
  if (i < 0 || at >= files.readings.size()) {
    files.reading = files.readings.size();
    return 0;
  }
  files.reading = at;
  return files.anchors[at].count;
}

// The first seed and the number of seeds of window w of the search from the mtime (0 the
// mtime +- 1 day, 1 +- 1 year, 2 every seed).
GAS_EXPORT("gas_verify_window_first")
std::uint32_t GasVerifyWindowFirst(std::int32_t w, double mtime) {
  return gas::verify::WindowOf(w, gas::engine::SecondOf(mtime)).first;
}
GAS_EXPORT("gas_verify_window_count") double GasVerifyWindowCount(std::int32_t w, double mtime) {
  return static_cast<double>(gas::verify::WindowOf(w, gas::engine::SecondOf(mtime)).count);
}

// Scans count seeds from first on (modulo 2^32) for the chosen reading of the first block
// read last (gas_verify_reading; reading 0 until another is chosen), with the vector
// kernel; returns 1 when that reading accepts one of them, the best then given by
// gas_verify_seed and gas_verify_agreement.
GAS_EXPORT("gas_verify_scan")
std::int32_t GasVerifyScan(std::uint32_t first, double count, double mtime) {
  using namespace gas::verify;
  auto& files = gas::engine::files;
  constexpr auto kAll = static_cast<double>(kAllSeeds);
  const auto n = count > 0 ? static_cast<std::uint64_t>(count < kAll ? count : kAll) : 0;
  const std::int64_t near = gas::engine::SecondOf(mtime);
  // Pieces whose candidates, about one seed in 10,000, fit the buffer many times over.
  constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;
  if (files.found.empty()) files.found.resize(kPiece / 8);
  files.best = {};
  if (files.reading >= files.readings.size() || files.anchors[files.reading].count == 0) return 0;
  const KnownDraws& draws = files.readings[files.reading];
  const Anchors& anchors = files.anchors[files.reading];
  for (std::uint64_t done = 0; done < n; done += kPiece) {
    const std::uint64_t length = n - done < kPiece ? n - done : kPiece;
    const SearchResult piece = ScanPiece(draws, anchors, static_cast<std::uint32_t>(first + done),
                                         length, near, ScanPortable, files.found);
    if (piece.found && Better(files.best, piece.seed, piece.agreement, near)) files.best = piece;
  }
  return files.best.found ? 1 : 0;
}
GAS_EXPORT("gas_verify_seed") std::uint32_t GasVerifySeed() { return gas::engine::files.best.seed; }
GAS_EXPORT("gas_verify_agreement") std::int32_t GasVerifyAgreement() {
  return gas::engine::files.best.agreement;
}

// The states of the run that the last check compared.
GAS_EXPORT("gas_verify_states") double GasVerifyStates() {
  return static_cast<double>(gas::engine::files.states);
}

// The search's outcome for the first block read last: found, with the seed and its
// agreement, whichever reading found it; as in gas-verify, the verdict is the block's as
// read, and the second the one nearest the mtime with the seed's low 32 bits. Returns the
// verdict when the file is not this program's (its words written), kNoVerdict when the run
// of the second (gas_verify_second) is to be compared.
GAS_EXPORT("gas_verify_found")
std::int32_t GasVerifyFound(std::int32_t found, std::uint32_t seed, std::int32_t agreement,
                            double mtime, std::int32_t report) {
  using namespace gas::verify;
  auto& files = gas::engine::files;
  SearchResult result;
  result.found = found != 0;
  result.seed = seed;
  result.agreement = agreement;
  const auto near = gas::engine::SecondOf(mtime);
  files.second = result.found ? NearestSecond(seed, near) : 0;
  return gas::engine::Said(OfSearch(files.first, result, files.second, report != 0));
}
GAS_EXPORT("gas_verify_second") double GasVerifySecond() {
  return static_cast<double>(gas::engine::files.second);
}

// Runs the computation again from the second and compares result.txt (file 0) and, with
// report, the report (file 1) with it as gas-verify does, mtime being result.txt's
// modification time. Returns gas-verify's exit status; the verdict is in the words.
GAS_EXPORT("gas_verify_compare")
std::int32_t GasVerifyCompare(double second, double mtime, std::int32_t report) {
  using namespace gas::verify;
  FileStream result([](char* into, std::size_t n) { return gas::engine::ReadFile(0, into, n); });
  FileStream report_file(
      [](char* into, std::size_t n) { return gas::engine::ReadFile(1, into, n); });
  const Verdict verdict =
      CompareWithRun(result, report != 0 ? &report_file : nullptr, gas::engine::SecondOf(second),
                     gas::engine::SecondOf(mtime));
  gas::engine::files.states = verdict.states;
  return gas::engine::Said(verdict);
}

}  // extern "C"
