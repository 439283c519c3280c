// The gradient tool's commit render: a radial, dithered gradient laid over a 6000 x 4000 layer at full
// resolution (`gradient::render_planes`, the path commit takes when no full-resolution preview can be reused),
// beside filling the same raster with one colour (every pixel written, tiles in parallel). The two run
// alternately; the medians are reported with ratio = gradient / fill.
#include <benchmark/benchmark.h>

#include "filters/gradient_layer.h"
#include "alternating.h"
#include "raster/pool.h"
#include "raster/raster.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;

RasterRgba16 photo() {
  RasterRgba16 r = RasterRgba16::filled(W, H, Rgba16{0, 0, 0, 65535});
  pool::parallel_for(r.tiles.size(), [&](size_t t) {
    Rgba16* px = r.tiles[t].make_mut();
    for (size_t i = 0; i < TILE_SAMPLES; ++i)
      px[i] = Rgba16{uint16_t(i * 37), uint16_t(t * 101 + i), uint16_t(40000 - i), 65535};
  });
  return r;
}

void BM_RadialDitheredCommitVsFill(benchmark::State& state) {
  GradientPlanes in;
  in.pixels = photo();
  GradientParams p;
  p.gradient = Gradient::two_colors({0.9f, 0.2f, 0.1f}, {0.1f, 0.3f, 0.8f});
  p.shape = 1;
  p.dither = true;
  p.start = {3000, 2000};
  p.end = {5200, 2600};
  p.ratio = 0.6f;
  const Rgba16 colour{40000, 20000, 10000, 65535};
  auto gradient = [&] {
    GradientPlanes out = gradient::render_planes(in, false, p, Mode::Rgb, Space::Srgb, nullptr, 1.0f);
    benchmark::DoNotOptimize(out.pixels->tiles.back().data());
  };
  auto fill = [&] {
    RasterRgba16 r = *in.pixels;
    pool::parallel_for(r.tiles.size(), [&](size_t t) {
      Rgba16* px = r.tiles[t].make_mut();
      std::fill(px, px + TILE_SAMPLES, colour);
    });
    benchmark::DoNotOptimize(r.tiles.back().data());
  };
  bench_alternating::compare(
      state, gradient, [&] { fill(); return true; }, [] { return ""; }, 5);
}
BENCHMARK(BM_RadialDitheredCommitVsFill)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
