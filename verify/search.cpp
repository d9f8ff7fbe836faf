#include "verify/search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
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

SearchResult ScanRange(const KnownDraws& draws, const Anchors& anchors, std::uint32_t first,
                       std::uint64_t count, const SearchOptions& options, bool report_progress) {
  // Chunks small enough to share a day's window among the threads and to stop soon once
  // the seed is found; a chunk's candidates, at most one seed in 10,000, fit its buffer.
  const unsigned threads = std::max(1u, options.threads);
  const std::uint64_t chunk =
      std::clamp<std::uint64_t>(count / (std::uint64_t{threads} * 8), 1024, std::uint64_t{1} << 18);
  const std::uint64_t chunks = (count + chunk - 1) / chunk;
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  SearchResult best;

  auto work = [&] {
    std::vector<std::uint32_t> found(static_cast<std::size_t>(chunk));
    for (;;) {
      const std::uint64_t c = next.fetch_add(1);
      if (c >= chunks || stop.load(std::memory_order_relaxed)) return;
      const std::uint64_t start = c * chunk;
      const std::uint64_t length = std::min(chunk, count - start);
      const auto from = static_cast<std::uint32_t>(first + start);
      const std::uint64_t n = options.scan(from, length, anchors, found.data(), found.size());
      for (std::uint64_t j = 0; j < n && j < found.size(); ++j) {
        const std::uint32_t seed = found[static_cast<std::size_t>(j)];
        const int agree = Agreement(draws, seed);
        if (!Accepts(draws, agree)) continue;
        const std::lock_guard<std::mutex> lock(mutex);
        if (!best.found || agree > best.agreement ||
            (agree == best.agreement &&
             Distance(seed, options.mtime) < Distance(best.seed, options.mtime))) {
          best.found = true;
          best.seed = seed;
          best.agreement = agree;
        }
        stop.store(true);
      }
      done.fetch_add(1);
    }
  };

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  if (report_progress && options.progress) {
    // This thread reports while the others scan, and scans once they are all started.
    std::atomic<bool> finished{false};
    std::thread reporter([&] {
      while (!finished.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (finished.load()) break;
        const std::chrono::duration<double> gone = std::chrono::steady_clock::now() - start;
        options.progress(static_cast<double>(done.load()) / static_cast<double>(chunks),
                         gone.count());
      }
    });
    work();
    for (std::thread& t : pool) t.join();
    finished.store(true);
    reporter.join();
  } else {
    work();
    for (std::thread& t : pool) t.join();
  }
  return best;
}

SearchResult FindSeed(const KnownDraws& draws, const SearchOptions& options) {
  // The block as its lines stand, and, where a line or two too many or too few suggest
  // that they are out of place from the top on, as though they were in place again.
  std::vector<KnownDraws> readings = {draws};
  const int missing = kDraws / kFields - static_cast<int>(draws.lines.size());
  if (draws.whole && missing != 0 && missing >= -2 && missing <= 2) {
    readings.push_back(Shifted(draws, missing));
  }
  std::vector<Anchors> anchors;
  for (const KnownDraws& reading : readings) anchors.push_back(ChooseAnchors(reading));
  if (anchors[0].count == 0) return {};
  const std::int64_t windows[2] = {kDay, kYear};
  for (int w = 0; w < 3; ++w) {
    for (std::size_t i = 0; i < readings.size(); ++i) {
      if (anchors[i].count == 0) continue;
      SearchResult result;
      if (w < 2) {
        const auto first =
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(options.mtime - windows[w]));
        const auto count = static_cast<std::uint64_t>(2 * windows[w] + 1);
        result = ScanRange(readings[i], anchors[i], first, count, options, false);
      } else {
        result = ScanRange(readings[i], anchors[i], 0, kAllSeeds, options, true);
      }
      if (result.found) {
        result.window = w;
        return result;
      }
    }
  }
  SearchResult none;
  none.window = 2;
  return none;
}

}  // namespace gas::verify
