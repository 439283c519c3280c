// RGB to CMYK and back on a 6000 x 4000 image: the tiled raster conversions against the same float transforms
// run by lcms2 alone over the whole image on all cores.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tbb/parallel_for.h>

#include <vector>

#include "color/cmyk.h"
#include "lcms_round_trip.h"
#include "base/numeric.h"

namespace {

// Both benchmarks process W * H = 24 million pixels an iteration, and the same product feeds their
// items-per-second figures, so the two rates compare directly.
constexpr uint64_t W = 6000, H = 4000;

// The masks make the ramps wrap instead of saturating: at x = 5999, y = 3999 red is 65989 + 11997
// = 77986, kept as 12450. Alpha is fully opaque.
Rgba16 pixel(uint64_t x, uint64_t y) {
  return {uint16_t((x * 11 + y * 3) & 0xFFFF), uint16_t((x * 5 + y * 13) & 0xFFFF), uint16_t((x ^ y) * 7 & 0xFFFF),
          65535};
}

const RasterRgba16& image() {
  static const RasterRgba16 r = from_fn<Rgba16>(W, H, Rgba16{}, [](uint64_t x, uint64_t y) { return pixel(x, y); });
  return r;
}

void BM_TiledRasters(benchmark::State& state) {
  const RasterRgba16& src = image();
  for (auto _ : state) {
    // Black comes back as a raster of its own and has to be handed to image_to_rgb with the colour
    // part to complete the round trip.
    auto [colour, black] = cmyk::image_from_rgb_with_k(src, Space::Srgb);
    RasterRgba16 back = cmyk::image_to_rgb(colour, &black, Space::Srgb);
    benchmark::DoNotOptimize(back.tiles.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(W * H));
}

void BM_LcmsAlone(benchmark::State& state) {
  // Flat row-major buffers, allocated and filled before the loop so that only the transforms are
  // timed.
  std::vector<Rgba16> src(W * H);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) src[y * W + x] = pixel(x, y);
  std::vector<Rgba16> dst(W * H);
  const cmyk::CmykTransforms& tr = cmyk::transforms(Space::Srgb);
  for (auto _ : state) {
    lcms_round_trip(tr, src.data(), dst.data(), W, H);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(W * H));
}

}  // namespace

BENCHMARK(BM_TiledRasters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LcmsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
