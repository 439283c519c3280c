// Resident memory of a large layered document with undo steps, against the bytes of its distinct tiles.
// 20 layers of 6000 x 4000 RGBA16 whose tiles all differ, a reduced copy, then 50 single-tile edits, each pushed
// as an undo step and followed by the reduced copy's upkeep.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "document/session.h"

namespace {

// The second number in /proc/self/statm counts resident pages, hence the multiplication by the
// page size. A failed open or parse gives 0.
uint64_t resident_bytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Adds to the census it is given without clearing it, so calls on several documents gather into
// one count. Pixels, k plane and mask may each be absent from a layer.
void census_of(TileCensus& c, const Document& d) {
  for (const Layer& l : d.layers) {
    if (const RasterRgba16* p = l.pixels()) c.add(*p);
    if (l.k_plane) c.add(*l.k_plane);
    if (l.mask) c.add(*l.mask);
  }
  for (const Channel& ch : d.channels) c.add(ch.plane);
}

void BM_DocumentMemory(benchmark::State& state) {
  const uint64_t layers = static_cast<uint64_t>(state.range(0));
  const uint64_t W = 6000, H = 4000;
  for (auto _ : state) {
    // Taken before the document exists, so the differences below leave out what the process
    // already held.
    uint64_t base = resident_bytes();
    Document d;
    d.width = W;
    d.height = H;
    for (uint64_t i = 0; i < layers; ++i) {
      // Neither 5999 + 19 in red nor 19 * 1000 in blue wraps at 20 layers, so position and layer
      // both stay distinct in the colour.
      RasterRgba16 px = from_fn<Rgba16>(W, H, Rgba16{}, [i](uint64_t x, uint64_t y) {
        return Rgba16{uint16_t(x + i), uint16_t(y), uint16_t(i * 1000), 65535};
      });
      d.add_layer("Layer " + std::to_string(i + 1), std::move(px));
    }
    uint64_t after_layers = resident_bytes();
    Session s(std::move(d), "memory");
    for (int e = 0; e < 50; ++e) {
      // Pushed before the write, so the step holds the document as it was before this edit.
      s.history.push("paint", s.snapshot());
      Layer& l = s.document.layers[static_cast<size_t>(e) % s.document.layers.size()];
      // Edit 5 gives column 35 % 23 = 12 and row 15 % 15 = 0, so x = 3082 and y = 10. The largest
      // values, 5642 and 3594, stay inside the picture.
      uint64_t x = (static_cast<uint64_t>(e) * 7 % 23) * 256 + 10, y = (static_cast<uint64_t>(e) * 3 % 15) * 256 + 10;
      l.pixels()->pixel_mut(x, y) = Rgba16{1, 2, 3, 65535};
      s.sync_reduced();
    }
    // Read before the censuses and the set below take memory of their own.
    uint64_t end = resident_bytes();

    TileCensus full, reduced, all;
    census_of(full, s.document);
    census_of(reduced, s.reduced.document);
    census_of(all, s.document);
    census_of(all, s.reduced.document);
    for (const auto& e : s.history.undo) census_of(all, e.snapshot.document);
    std::unordered_set<uint64_t> seen;
    auto [doc_b, red_b, hist_b] = s.tile_bytes(seen);

    const double MiB = 1024.0 * 1024.0;
    state.counters["layers"] = static_cast<double>(layers);
    state.counters["undo_steps"] = static_cast<double>(s.history.undo.size());
    state.counters["distinct_tiles"] = static_cast<double>(all.distinct_tiles());
    state.counters["distinct_MiB"] = static_cast<double>(all.bytes()) / MiB;
    state.counters["document_MiB"] = static_cast<double>(doc_b) / MiB;
    state.counters["reduced_MiB"] = static_cast<double>(red_b) / MiB;
    state.counters["history_MiB"] = static_cast<double>(hist_b) / MiB;
    state.counters["live_tile_MiB"] = static_cast<double>(tile_detail::live_tile_bytes()) / MiB;
    state.counters["rss_layers_MiB"] = static_cast<double>(after_layers - base) / MiB;
    state.counters["rss_end_MiB"] = static_cast<double>(end - base) / MiB;
    state.counters["rss_over_distinct"] = static_cast<double>(end - base) / static_cast<double>(all.bytes());
  }
}

}  // namespace

// One iteration, since memory the allocator keeps from an earlier one would shift the base
// reading.
BENCHMARK(BM_DocumentMemory)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);
