// The search for the seed on every core: the windows one after the other, each cut into
// chunks that the threads take in turn.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "verify/search.h"

namespace gas::verify {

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
      const SearchResult piece =
          ScanPiece(draws, anchors, from, length, options.mtime, options.scan, found);
      if (piece.found) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (Better(best, piece.seed, piece.agreement, options.mtime)) best = piece;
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
  const std::vector<KnownDraws> readings = Readings(draws);
  std::vector<Anchors> anchors;
  for (const KnownDraws& reading : readings) anchors.push_back(ChooseAnchors(reading));
  if (anchors[0].count == 0) return {};
  for (int w = 0; w < 3; ++w) {
    const SearchWindow window = WindowOf(w, options.mtime);
    for (std::size_t i = 0; i < readings.size(); ++i) {
      if (anchors[i].count == 0) continue;
      SearchResult result =
          ScanRange(readings[i], anchors[i], window.first, window.count, options, w == 2);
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
