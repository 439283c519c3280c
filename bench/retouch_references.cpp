// The retouching operations against the references they are weighed with, in one process on one machine, as
// ratios (ours / reference): dust repair of a 24 MP scan with 500 specks against box means over its four planes,
// content-aware fill of a 500 x 500 hole against a Gaussian blur (sigma 20) of the whole image, and a bucket fill
// that covers a whole flat layer against libvips' vips_draw_flood of the same image.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "document/document.h"
#include "dust/repair.h"
#include "fill/bucket.h"
#include "fill/content_fill.h"
#include "fill/sampling.h"
#include "filters/boxmean.h"
#include "filters/filters.h"
#include "photo_like.h"
#include "alternating.h"

namespace {

using namespace bench_photo_like;
using bench_timing::median;
constexpr int ROUNDS = 3;

void report(benchmark::State& state, const std::vector<double>& ta, const std::vector<double>& tb) {
  state.SetIterationTime(median(ta));
  state.counters["ours_ms"] = median(ta) * 1e3;
  state.counters["reference_ms"] = median(tb) * 1e3;
  state.counters["ratio"] = median(ta) / median(tb);
}

// A 6000 x 4000 scan: a smooth scene, 500 specks that block the infrared and darken the colours one pixel to the
// right and below, and a small red leak into the infrared plane.
struct Scan {
  std::vector<std::array<float, 3>> rgb;
  std::vector<uint16_t> infrared;
};

const Scan& scan() {
  static const Scan s = [] {
    Scan s;
    const uint64_t n = W * H;
    s.rgb.resize(n);
    std::vector<float> block(n, 0.0f);
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) {
        const float fx = float(x) / W, fy = float(y) / H;
        s.rgb[y * W + x] = {0.05f + 0.8f * fx * (0.6f + 0.4f * fy), 0.3f + 0.2f * std::sin(3.0f * fy + 1.0f) * fx,
                            0.35f + 0.15f * std::cos(2.0f * fx + 3.0f * fy)};
      }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> ux(40.0f, float(W) - 40.0f), uy(40.0f, float(H) - 40.0f);
    for (int k = 0; k < 500; ++k) {
      const float cx = ux(rng), cy = uy(rng), r = 1.5f + float(k % 4);
      for (int64_t y = int64_t(cy - r - 1); y <= int64_t(cy + r + 1); ++y)
        for (int64_t x = int64_t(cx - r - 1); x <= int64_t(cx + r + 1); ++x)
          if (std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) <= r) {
            block[uint64_t(y) * W + uint64_t(x)] = 0.85f;
            for (float& c : s.rgb[uint64_t(y + 1) * W + uint64_t(x + 1)]) c *= 0.15f;
          }
    }
    std::normal_distribution<float> noise(0.0f, 0.004f);
    s.infrared.resize(n);
    for (uint64_t i = 0; i < n; ++i) {
      const float red_density = -std::log10(std::max(s.rgb[i][0], 0.0001f));
      const float t = (0.9f + noise(rng)) * (1.0f - block[i]) * std::pow(10.0f, -0.1f * red_density);
      s.infrared[i] = uint16_t(std::clamp(t, 0.0f, 1.0f) * 65535.0f + 0.5f);
    }
    return s;
  }();
  return s;
}

void BM_DustRepairVsBoxMeans(benchmark::State& state) {
  const Scan& s = scan();
  std::array<std::vector<float>, 4> planes;
  for (auto& p : planes) p.resize(W * H);
  for (uint64_t i = 0; i < W * H; ++i) {
    for (int c = 0; c < 3; ++c) planes[size_t(c)][i] = s.rgb[i][size_t(c)];
    planes[3][i] = s.infrared[i] / 65535.0f;
  }
  size_t patches = 0;
  bench_alternating::compare(
      state,
      [&] {
        auto out = dust::repair_scan(s.rgb, s.infrared, W, H);
        patches = out.size();
        benchmark::DoNotOptimize(out);
      },
      [&] {
        for (const auto& p : planes) {
          auto m = box_mean_f32(p, W, H, 16);
          benchmark::DoNotOptimize(m);
        }
        return true;
      },
      [] { return ""; }, ROUNDS);
  state.counters["patches"] = double(patches);
}
BENCHMARK(BM_DustRepairVsBoxMeans)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Fill500VsGaussian20(benchmark::State& state) {
  const Document doc = Document::new_with_layer(image16(), "photo");
  RasterU16 hole = RasterU16::new_constant_plane(W, H, 0);
  for (uint64_t y = 1700; y < 2200; ++y)
    for (uint64_t x = 2700; x < 3200; ++x) hole.pixel_mut(x, y) = 65535;
  const RasterU16 band = *fill::auto_sampling_area(hole, 1.0f);
  const std::vector<Rgba16>& flat = image16_flat();
  std::array<std::vector<float>, 4> work;
  for (auto& p : work) p.resize(W * H);
  bench_alternating::compare(
      state,
      [&] {
        auto out = fill::content_aware_fill(doc, hole, band, false, false, nullptr);
        benchmark::DoNotOptimize(out);
      },
      [&] {
        // The image's four planes to floats and blurred, as the filter does it at full size.
        for (uint64_t i = 0; i < W * H; ++i) {
          const Rgba16 p = flat[i];
          work[0][i] = p.r / 65535.0f, work[1][i] = p.g / 65535.0f, work[2][i] = p.b / 65535.0f,
          work[3][i] = p.a / 65535.0f;
        }
        for (auto& p : work) gaussian_blur_plane(p, W, H, 20.0f);
        benchmark::DoNotOptimize(work[0].data());
        return true;
      },
      [] { return ""; }, ROUNDS);
}
BENCHMARK(BM_Fill500VsGaussian20)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BucketWholeLayerVsVipsDrawFlood(benchmark::State& state) {
  if (VIPS_INIT("bench")) {
    state.SkipWithError("vips did not start");
    return;
  }
  vips_cache_set_max(0);
  const RasterRgba16 layer = RasterRgba16::filled_rgba16(W, H, Rgba16{30000, 20000, 10000, 65535});
  const std::vector<Rgba16> pixels(W * H, Rgba16{30000, 20000, 10000, 65535});
  const fill::BucketOptions o{.contiguous = true, .anti_alias = false, .tolerance = 32.0f};
  std::vector<double> ta, tb;
  bool ok = true;
  for (auto _ : state) {
    for (int i = 0; i < ROUNDS; ++i) {
      // The image vips draws into is made fresh before each of its timed floods.
      VipsImage* img = vips_image_new_from_memory_copy(pixels.data(), pixels.size() * sizeof(Rgba16), int(W), int(H),
                                                       4, VIPS_FORMAT_USHORT);
      double ink[4] = {65535, 65535, 65535, 65535};
      auto ours = [&] {
        auto out = fill::bucket_fill_rgba(layer, nullptr, W / 2, H / 2, o);
        benchmark::DoNotOptimize(out);
      };
      auto theirs = [&] { ok = ok && vips_draw_flood(img, ink, 4, int(W / 2), int(H / 2), nullptr) == 0; };
      if (i % 2 == 0) {
        ta.push_back(bench_timing::seconds(ours));
        tb.push_back(bench_timing::seconds(theirs));
      } else {
        tb.push_back(bench_timing::seconds(theirs));
        ta.push_back(bench_timing::seconds(ours));
      }
      g_object_unref(img);
    }
    report(state, ta, tb);
  }
  if (!ok) state.SkipWithError(vips_error_buffer());
}
BENCHMARK(BM_BucketWholeLayerVsVipsDrawFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

