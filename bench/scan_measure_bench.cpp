// Film-scan measurement of a 24-megapixel frame: sampling it down to at most 640 pixels a side and measuring
// base, balance and exposure from the samples, beside a parallel copy of the same pixels into one array
// (ratio = measurement / copy).
#include <benchmark/benchmark.h>

#include <cmath>

#include "alternating.h"
#include "scan/measure.h"
#include "scan/sample.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;

// An orange-masked negative: a clear edge, then densities rising with a smooth scene.
RgbaF32 negative_pixel(uint64_t x, uint64_t y) {
  const bool edge = x < W / 12 || x >= W - W / 12 || y < H / 12 || y >= H - H / 12;
  const float t = edge ? 0.0f : 0.3f + 1.6f * float(x) / W + 0.2f * std::sin(float(y) * 0.003f);
  const float base[3] = {0.22f, 0.65f, 0.87f};
  RgbaF32 p{0, 0, 0, 1};
  for (int c = 0; c < 3; ++c) p[c] = std::pow(10.0f, -(base[c] + t * (0.8f + 0.1f * c)));
  return p;
}

const RasterRgbaF32& frame() {
  static const RasterRgbaF32 img = from_fn<RgbaF32>(W, H, RgbaF32{}, negative_pixel);
  return img;
}

void BM_ScanMeasureFrame(benchmark::State& state) {
  const RasterRgbaF32& img = frame();
  Scan in;
  in.film = ScanFilm::Portra400;
  in.linear = true;
  size_t kept = 0;
  bench_alternating::compare(
      state,
      [&] {
        const Scan s = scan::measure_frame(in, img, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(s);
      },
      [&] {
        std::vector<RgbaF32> copy = img.to_vec();
        kept += copy.size();
        benchmark::DoNotOptimize(copy.data());
        return true;
      },
      [] { return "the copy failed"; });
  state.counters["samples"] = static_cast<double>(scan::sample_frame(img).size());
}
BENCHMARK(BM_ScanMeasureFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
