// Grade bake at the export size and adjustments applied to a large composite on the CPU.
#include <benchmark/benchmark.h>

#include "adjust/adjustments.h"
#include "adjust/grade.h"
#include "raster/raster.h"

namespace {

// Shared by the three benchmarks. The preset list must hold at least ten entries; lift and one
// warp node are then set on top of the preset.
Grade busy_grade() {
  Grade g = grade::mood_presets()[9].grade;  // curves, zones, harmony and density
  g.lift = {0.05f, -0.03f, 0.02f};
  g.warp[3][1] = {8.0f, 0.2f, 0.1f};
  return g;
}

void BM_GradeBake65(benchmark::State& state) {
  const Grade g = busy_grade();
  for (auto _ : state) {
    GradeGrid grid = grade::bake_grade_lut(g, 65, Space::AdobeRgb);
    benchmark::DoNotOptimize(grid.entries.data());
  }
  // Items are grid entries, 65 cubed or 274,625 per bake, so the rate reads as entries per second.
  state.SetItemsProcessed(state.iterations() * 65 * 65 * 65);
}
BENCHMARK(BM_GradeBake65)->Unit(benchmark::kMillisecond)->UseRealTime();

RasterRgbaF32 make_composite() {
  return from_fn<RgbaF32>(6000, 4000, RgbaF32{}, [](uint64_t x, uint64_t y) {
    // Red and green stay just below 1 (5999 / 6000 at the right edge), while blue runs along the
    // diagonals and reaches exactly 1 at remainder 96.
    return RgbaF32{x / 6000.0f, y / 4000.0f, ((x + y) % 97) / 96.0f, 1.0f};
  });
}

void BM_AdjustComposite6000x4000(benchmark::State& state) {
  // Static, so the 24 million pixels are built once even if the library calls this function again.
  static const RasterRgbaF32 comp = make_composite();
  Adjustments a;
  a.exposure = 0.3f;
  a.temperature = 12;
  a.contrast = 20;
  a.highlights = -30;
  a.shadows = 25;
  a.whites = 10;
  a.blacks = -5;
  a.vibrance = 15;
  a.saturation = 10;
  a.grade = busy_grade();
  a.grade.mix = 0.8f;
  // Prepared before the loop, which leaves only the per-pixel work and the output tiles in the
  // measured time.
  const Prepared p = adjust::prepare_adjustment(a, 6000, 4000, Space::Srgb, Mode::Rgb);
  for (auto _ : state) {
    RasterRgbaF32 out = map_distinct_tiles<RgbaF32>(comp, [&](const Tile<RgbaF32>& t) {
      Tile<RgbaF32> o = Tile<RgbaF32>::filled(RgbaF32{});
      RgbaF32* d = o.make_mut();
      const RgbaF32* s = t.data();
      for (size_t i = 0; i < TILE_SIDE * TILE_SIDE; ++i) {
        std::array<float, 3> c = p.apply({s[i].r, s[i].g, s[i].b});
        d[i] = RgbaF32{c[0], c[1], c[2], s[i].a};
      }
      return o;
    });
    benchmark::DoNotOptimize(out.tiles.data());
  }
  state.SetItemsProcessed(state.iterations() * 6000 * 4000);
}
BENCHMARK(BM_AdjustComposite6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same per-pixel work on one thread, so the cost per pixel can be read apart from machine load.
void BM_AdjustPixelsOneThread(benchmark::State& state) {
  Adjustments a;
  a.exposure = 0.3f;
  a.contrast = 20;
  a.shadows = 25;
  a.vibrance = 15;
  a.grade = busy_grade();
  const Prepared p = adjust::prepare_adjustment(a, 6000, 4000, Space::Srgb, Mode::Rgb);
  std::vector<std::array<float, 3>> px(1 << 20);
  // The periods 1021, 733 and 97 are distinct primes, so a colour would repeat only after
  // 72,594,121 pixels, far beyond the 1,048,576 here.
  for (size_t i = 0; i < px.size(); ++i) px[i] = {(i % 1021) / 1020.0f, (i % 733) / 732.0f, (i % 97) / 96.0f};
  for (auto _ : state) {
    float sum = 0;
    // Summing green makes the result depend on every call, so the compiler cannot drop the loop.
    for (const auto& c : px) sum += p.apply(c)[1];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(px.size()));
}
// Without UseRealTime the rate comes from CPU time, unlike the two benchmarks above.
BENCHMARK(BM_AdjustPixelsOneThread)->Unit(benchmark::kMillisecond);

}  // namespace
