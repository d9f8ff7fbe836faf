#include "verify/search.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gas/initial_draw.h"
#include "verify/mt_constants.h"

namespace gas::verify {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kYear = 366 * kDay;

// The distance of a second from the mtime, for choosing between two accepted seeds.
std::uint64_t Distance(std::uint32_t seed, std::int64_t mtime) {
  const std::int64_t d = NearestSecond(seed, mtime) - mtime;
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

}  // namespace

namespace {

// The most draws of the lines that agree with the seed's particles (its draws, by output
// index), the lines lined up in order with the particles, each with at most one: the
// heaviest common subsequence of the two, as a diff finds it.
int LinedUp(const std::vector<LineDraws>& lines, const std::array<std::int32_t, kDraws>& run) {
  constexpr int kParticles = kDraws / kFields;
  // best[p]: the most agreeing draws of the lines so far with particles 0..p-1.
  std::array<int, kParticles + 1> best{};
  for (const LineDraws& line : lines) {
    int diagonal = 0;  // best[p - 1] before this line
    for (int p = 1; p <= kParticles; ++p) {
      int agree = 0;
      for (int f = 0; f < kFields; ++f) {
        const std::int32_t r = line[static_cast<std::size_t>(f)];
        if (r >= 0 && r == run[static_cast<std::size_t>((p - 1) * kFields + f)]) ++agree;
      }
      const int above = best[static_cast<std::size_t>(p)];
      const int taken = diagonal + agree;
      diagonal = above;
      best[static_cast<std::size_t>(p)] =
          std::max({above, best[static_cast<std::size_t>(p - 1)], taken});
    }
  }
  return best[kParticles];
}

}  // namespace

int Agreement(const KnownDraws& draws, std::uint32_t seed) {
  Draw draw(seed);
  std::array<std::int32_t, kDraws> run{};
  int agree = 0;
  for (std::size_t i = 0; i < kDraws; ++i) {
    run[i] = draw.Next();
    if (draws.r[i] >= 0 && draws.r[i] == run[i]) ++agree;
  }
  // A seed that only a draw or two of an anchor's agree with is another run's; the lines
  // are lined up only for a seed that agrees beyond that.
  if (Accepts(draws, agree) || agree < 3 || draws.lines.empty()) return agree;
  return std::max(agree, LinedUp(draws.lines, run));
}

bool Accepts(const KnownDraws& draws, int agreement) {
  return agreement >= 3 && 2 * agreement > std::max(draws.known, draws.lines_known);
}

KnownDraws Shifted(const KnownDraws& draws, int shift) {
  KnownDraws shifted = draws;
  shifted.r.fill(-1);
  shifted.known = 0;
  for (std::size_t i = 0; i < draws.lines.size(); ++i) {
    const long particle = static_cast<long>(i) + shift;
    if (particle < 0 || particle >= kDraws / kFields) continue;
    for (int f = 0; f < kFields; ++f) {
      const std::int32_t r = draws.lines[i][static_cast<std::size_t>(f)];
      if (r < 0) continue;
      shifted.r[static_cast<std::size_t>(particle * kFields + f)] = r;
      ++shifted.known;
    }
  }
  return shifted;
}

std::vector<KnownDraws> Readings(const KnownDraws& draws) {
  std::vector<KnownDraws> readings = {draws};
  const int missing = kDraws / kFields - static_cast<int>(draws.lines.size());
  if (draws.whole && missing != 0 && missing >= -2 && missing <= 2) {
    readings.push_back(Shifted(draws, missing));
  }
  return readings;
}

Anchors ChooseAnchors(const KnownDraws& draws) {
  Anchors anchors;
  constexpr int kWanted[3] = {0, 54, 108};
  std::vector<int> chosen;
  for (int want : kWanted) {
    // Moves up to the first known draw not yet chosen: with outputs 0 to 53 unknown and the rest
    // known, 0 yields 54 and 54 yields 55.
    for (int k = want; k < kShortcutOutputs; ++k) {
      if (draws.r[static_cast<std::size_t>(k)] < 0) continue;
      if (std::find(chosen.begin(), chosen.end(), k) != chosen.end()) continue;
      chosen.push_back(k);
      break;
    }
  }
  // A short block: any known draws of the shortcut's reach.
  for (int k = 0; k < kShortcutOutputs && chosen.size() < 3; ++k) {
    if (draws.r[static_cast<std::size_t>(k)] >= 0 &&
        std::find(chosen.begin(), chosen.end(), k) == chosen.end()) {
      chosen.push_back(k);
    }
  }
  std::sort(chosen.begin(), chosen.end());
  for (int k : chosen) {
    anchors.output[anchors.count] = static_cast<std::uint32_t>(k);
    anchors.draw[anchors.count] = static_cast<std::uint32_t>(draws.r[static_cast<std::size_t>(k)]);
    ++anchors.count;
  }
  return anchors;
}

std::int64_t NearestSecond(std::uint32_t seed, std::int64_t near) {
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(near));
  // With near 10 and seed 5, up is 2^32 - 5, which is not below 2^31, so the result is 10 - 5 = 5.
  const std::uint32_t up = seed - low;  // modulo 2^32
  // up below 2^31 lies ahead of near, otherwise 2^32 - up behind it.
  if (up < 0x80000000u) return near + static_cast<std::int64_t>(up);
  return near - static_cast<std::int64_t>(std::uint32_t{0} - up);
}

bool Better(const SearchResult& best, std::uint32_t seed, int agreement, std::int64_t mtime) {
  return !best.found || agreement > best.agreement ||
         (agreement == best.agreement && Distance(seed, mtime) < Distance(best.seed, mtime));
}

SearchResult ScanPiece(const KnownDraws& draws, const Anchors& anchors, std::uint32_t first,
                       std::uint64_t count, std::int64_t mtime, ScanKernel scan,
                       std::vector<std::uint32_t>& found) {
  SearchResult best;
  const std::uint64_t n = scan(first, count, anchors, found.data(), found.size());
  for (std::uint64_t j = 0; j < n && j < found.size(); ++j) {
    const std::uint32_t seed = found[static_cast<std::size_t>(j)];
    const int agree = Agreement(draws, seed);
    if (Accepts(draws, agree) && Better(best, seed, agree, mtime)) best = {true, seed, agree, 0};
  }
  return best;
}

SearchWindow WindowOf(int w, std::int64_t mtime) {
  if (w >= 2) return {0, kAllSeeds};
  const std::int64_t half = w == 0 ? kDay : kYear;
  return {static_cast<std::uint32_t>(static_cast<std::uint64_t>(mtime - half)),
          static_cast<std::uint64_t>(2 * half + 1)};
}

}  // namespace gas::verify
