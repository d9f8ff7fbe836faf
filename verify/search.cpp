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
constexpr std::uint64_t kAllSeeds = std::uint64_t{1} << 32;

// The distance of a second from the mtime, for choosing between two accepted seeds.
std::uint64_t Distance(std::uint32_t seed, std::int64_t mtime) {
  const std::int64_t d = NearestSecond(seed, mtime) - mtime;
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

}  // namespace

int Agreement(const KnownDraws& draws, std::uint32_t seed) {
  Draw draw(seed);
  int agree = 0;
  for (std::int32_t r : draws.r) {
    const std::int32_t value = draw.Next();
    if (r >= 0 && r == value) ++agree;
  }
  return agree;
}

bool Accepts(const KnownDraws& draws, int agreement) {
  return agreement >= 3 && 2 * agreement > draws.known;
}

Anchors ChooseAnchors(const KnownDraws& draws) {
  Anchors anchors;
  constexpr int kWanted[3] = {0, 54, 108};
  std::vector<int> chosen;
  for (int want : kWanted) {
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
