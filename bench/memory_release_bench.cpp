// Resident memory of one photo's document through a large Image Size and back, beside what the document, its
// reduced copy and its undo history hold, and whether it goes back to the system once the document shrinks and
// once it closes. The 6000 x 4000 photo is made in memory (as an open would leave it), scaled to the side given
// as the argument and then to 1 x 1, each as one undo step; then the session is dropped. The figures after
// "give_back" are taken after the step the program runs once it has been quiet for a few seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <unordered_set>

#include "document/image_edit.h"
#include "document/session.h"
#include "photo_like.h"
#include "raster/freed_memory.h"
#include "raster/tile.h"

namespace {

// An image-size step as the image command makes it: the undo step, the document resized, its reduced copy rebuilt.
void resize_step(Session& s, uint64_t width, uint64_t height) {
  s.history.push(edits::kImageSizeLabel, s.snapshot());
  s.document.resize_image(edits::image_side(width), edits::image_side(height));
  s.rebuild_reduced();
}

uint64_t resident_bytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  const int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

constexpr double MIB = 1024.0 * 1024.0;

void BM_MemoryAfterImageSize(benchmark::State& state) {
  const uint64_t side = static_cast<uint64_t>(state.range(0));
  (void)bench_photo_like::image16();
  for (auto _ : state) {
    freed_memory::give_back();
    const uint64_t base = resident_bytes();
    auto held = [&](const char* name, const Session& s) {
      std::unordered_set<uint64_t> seen;
      auto [doc, reduced, history] = s.tile_bytes(seen);
      state.counters[std::string(name) + "_doc_MiB"] = static_cast<double>(doc) / MIB;
      state.counters[std::string(name) + "_history_MiB"] = static_cast<double>(history) / MIB;
      state.counters[std::string(name) + "_reduced_MiB"] = static_cast<double>(reduced) / MIB;
    };
    auto rss = [&](const std::string& name) {
      const uint64_t now = resident_bytes();
      state.counters[name + "_rss_MiB"] = now > base ? static_cast<double>(now - base) / MIB : 0.0;
    };
    std::optional<Session> s;
    {
      Document d;
      d.width = bench_photo_like::W;
      d.height = bench_photo_like::H;
      d.add_layer("Background", bench_photo_like::image16());
      s.emplace(std::move(d), "photo");
    }
    held("open", *s);
    rss("open");
    resize_step(*s, side, side);
    held("up", *s);
    rss("up");
    resize_step(*s, 1, 1);
    held("down", *s);
    rss("down");
    const auto t0 = std::chrono::steady_clock::now();
    freed_memory::give_back();
    state.counters["give_back_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    rss("down_give_back");
    state.counters["undo_steps"] = static_cast<double>(s->history.undo.size());
    state.counters["budget_MiB"] = static_cast<double>(s->history.budget) / MIB;
    s.reset();
    rss("closed");
    state.counters["closed_live_tile_MiB"] = static_cast<double>(tile_detail::live_tile_bytes()) / MIB;
    state.counters["closed_held_for_reuse_MiB"] = static_cast<double>(freed_memory::held_for_reuse()) / MIB;
    freed_memory::give_back();
    rss("closed_give_back");
  }
}

}  // namespace

// The photo itself (made once, outside the figures) stays resident; every figure is over the resident size
// before the document was made.
BENCHMARK(BM_MemoryAfterImageSize)->Arg(12000)->Arg(30000)->Iterations(1)->Unit(benchmark::kSecond);
