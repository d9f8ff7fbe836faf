/*
 * Recovers the generator seed behind a block of partly known draws by scanning widening windows of
 * seeds around the file's modification time. FindSeed picks anchor draws and hands each window to
 * ScanRange, whose threads take chunks from a shared counter and run options.scan as a first
 * filter. Candidates then go through Agreement and Accepts, and the best accepted one is kept
 * under a mutex until the threads are joined.
 */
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

int Agreement(const KnownDraws& draws, std::uint32_t seed) {
  Draw draw(seed);
  int agree = 0;
  for (std::int32_t r : draws.r) {
    // Next runs for unknown draws too, since each call yields the following output and skipping
    // one would shift every later comparison.
    const std::int32_t value = draw.Next();
    if (r >= 0 && r == value) ++agree;
  }
  return agree;
}

bool Accepts(const KnownDraws& draws, int agreement) {
  // With 600 draws known, 301 must agree; with 4 known, the floor of three decides.
  return agreement >= 3 && 2 * agreement > draws.known;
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

SearchResult ScanRange(const KnownDraws& draws, const Anchors& anchors, std::uint32_t first,
                       std::uint64_t count, const SearchOptions& options, bool report_progress) {
  // Chunks small enough to share a day's window among the threads and to stop soon once
  // the seed is found; a chunk's candidates, at most one seed in 10,000, fit its buffer.
  const unsigned threads = std::max(1u, options.threads);
  // A day's window of 172801 seeds on 8 threads gives 172801 / 64 = 2700 seeds a chunk and 65
  // chunks, the last holding one seed; a scan of every seed on 8 threads is capped at 2^18 a
  // chunk.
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
      // stop is looked at between chunks, so chunks already begun run to their end and may bring
      // further accepted seeds, which compete for best.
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
    // progress is called from this separate thread, about every 200 ms, while the calling thread
    // scans, so the callback must be fit to run there.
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
  const Anchors anchors = ChooseAnchors(draws);
  // Known draws at output 227 or later cannot serve as anchors, so a block with none before that
  // ends the search unscanned.
  if (anchors.count == 0) return {};
  const std::int64_t windows[2] = {kDay, kYear};
  for (int w = 0; w < 2; ++w) {
    // The start keeps its low 32 bits and may wrap around, which the modulo 2^32 scan follows; the
    // count of 2w + 1 takes in both ends.
    const auto first =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(options.mtime - windows[w]));
    const auto count = static_cast<std::uint64_t>(2 * windows[w] + 1);
    SearchResult result = ScanRange(draws, anchors, first, count, options, false);
    if (result.found) {
      result.window = w;
      return result;
    }
  }
  SearchResult result = ScanRange(draws, anchors, 0, kAllSeeds, options, true);
  result.window = 2;
  return result;
}

}  // namespace gas::verify
