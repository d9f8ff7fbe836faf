#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "verify/draw_texts.h"
#include "verify/scan_kernel.h"

namespace gas::verify {

// The draws of one line of a first block, by field; -1 where the line gives none.
using LineDraws = std::array<std::int32_t, kFields>;

// The draws of a first block, by output index; -1 where the block gives none.
struct KnownDraws {
  std::array<std::int32_t, kDraws> r;
  int known = 0;
  // The block's lines as read, each in groups of six numbers (a line of twelve, two lines
  // joined, is two groups), when the block was read from a file; empty otherwise. A line
  // deleted, inserted or joined puts the lines after it out of place in r: Agreement then
  // lines these groups up with the seed's particles.
  std::vector<LineDraws> lines;
  int lines_known = 0;  // the draws the lines give
  bool whole = false;   // the lines end in the empty line that ends the block
  KnownDraws() { r.fill(-1); }
};

// How many of the known draws the generator seeded with seed draws, in the program's own
// generator (gas::Draw): at their places in r, or, where that is not enough to accept the
// seed but some agree, in the lines lined up in order with the seed's particles, each line
// with at most one particle, as many agreeing as can be.
int Agreement(const KnownDraws& draws, std::uint32_t seed);

// True when the seed's draws agree with the block beyond chance: at least three, and more
// than half of those known. An edit of a few numbers keeps its seed; another seed agrees
// with a draw one time in 32,768.
bool Accepts(const KnownDraws& draws, int agreement);

// The same block read as though a line had been deleted (shift 1 or 2) or inserted (shift
// -1 or -2) at its top: r from the lines, line i taken as particle i + shift. The search
// tries it when a whole first block has 98 to 102 lines but not 100, since then the anchors
// at the top may all be out of place.
KnownDraws Shifted(const KnownDraws& draws, int shift);

// The readings of the block that the search tries in each window, in this order: the block
// as its lines stand, and, where a line or two too many or too few in a whole block suggest
// that they are out of place from the top on, as Shifted puts them in place again.
std::vector<KnownDraws> Readings(const KnownDraws& draws);

// The anchors of the scan: known draws at or after outputs 0, 54 and 108 (the x of
// particles 0, 9 and 18). A seed that draws any one of them is checked against the whole
// block, so an edit of one or two numbers, or of a few neighbouring lines, leaves an
// anchor standing; the scan's cost grows with the last anchor's output, 108 + 397 seeded
// words for each seed.
Anchors ChooseAnchors(const KnownDraws& draws);

struct SearchOptions {
  std::int64_t mtime = 0;  // the file's modification time, where the search starts
  unsigned threads = 1;    // scanning threads for the wide windows
  ScanKernel scan = nullptr;
  // Called now and then with the share done (0..1) and the seconds gone, during the scan
  // of every seed; may be empty.
  std::function<void(double, double)> progress;
};

struct SearchResult {
  bool found = false;
  std::uint32_t seed = 0;
  int agreement = 0;
  int window = 0;  // 0: the mtime +- 1 day, 1: +- 1 year, 2: every seed
};

// True when seed, which the block accepts with agreement, is the better choice than best:
// it agrees more, or as much and nearer the mtime.
bool Better(const SearchResult& best, std::uint32_t seed, int agreement, std::int64_t mtime);

// Scans the count seeds from first on (modulo 2^32) on this thread with scan, found (not
// empty) holding the seeds that draw an anchor, and returns the best seed that the block
// accepts, if one is there (verify/search.cpp).
SearchResult ScanPiece(const KnownDraws& draws, const Anchors& anchors, std::uint32_t first,
                       std::uint64_t count, std::int64_t mtime, ScanKernel scan,
                       std::vector<std::uint32_t>& found);

// How many seeds there are: one for each low 32 bits of a clock second.
inline constexpr std::uint64_t kAllSeeds = std::uint64_t{1} << 32;

// The seeds of a window of the search: the count from first on, modulo 2^32.
struct SearchWindow {
  std::uint32_t first = 0;
  std::uint64_t count = 0;
};

// Window w of the search from the mtime: 0 the mtime +- 1 day, 1 +- 1 year, 2 every seed.
SearchWindow WindowOf(int w, std::int64_t mtime);

// Scans the count seeds from first on (modulo 2^32) with every thread and returns an
// accepted seed, if one is there; the first accepted ends the scan.
SearchResult ScanRange(const KnownDraws& draws, const Anchors& anchors, std::uint32_t first,
                       std::uint64_t count, const SearchOptions& options, bool report_progress);

// Finds the seed of the first block: the mtime +- 1 day, then +- 1 year, then every seed;
// in each window each of its Readings in turn, the first accepted seed ending the search
// (ScanRange and FindSeed: verify/search_threads.cpp).
SearchResult FindSeed(const KnownDraws& draws, const SearchOptions& options);

// The clock second with the low 32 bits seed that is nearest to near.
std::int64_t NearestSecond(std::uint32_t seed, std::int64_t near);

}  // namespace gas::verify
