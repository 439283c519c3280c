// Refine Edge against OpenCV's guided filter in one process, on the photo-like 6000 x 4000 16-bit RGBA picture
// with a hard elliptical selection: `refine_edge_matting` (RGBA16 picture, smart radius off, no adjustments) at
// radius 10 and 60 beside `cv::ximgproc::guidedFilter` of the coverage, guided by the picture's colours, over the
// same working region at the pass's own window radius (3 and 8) and eps 1e-4. The region's f32 planes for
// OpenCV are made before timing, so its side is the filter alone.
//
// The two sides run alternately; the medians are reported with ratio = ours / OpenCV (below 1: Kestrava ahead),
// and the growth of the peak resident size over each run (MiB).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#include <string>
#include <vector>

#include "photo_like.h"
#include "selection/refine_edge.h"

namespace {

using namespace bench_photo_like;
constexpr int ROUNDS = 3;

const RasterU16& ellipse_selection() {
  static const RasterU16 plane = [] {
    RasterU16 p = RasterU16::new_constant_plane(W, H, 0);
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) {
        const double dx = (double(x) + 0.5 - 3000.0) / 2200.0, dy = (double(y) + 0.5 - 2000.0) / 1500.0;
        if (dx * dx + dy * dy <= 1.0) p.pixel_mut(x, y) = 65535;
      }
    // Uniform tiles shared again, as a rasterised selection holds them.
    RasterU16 one = RasterU16::new_constant_plane(W, H, 65535), zero = RasterU16::new_constant_plane(W, H, 0);
    for (size_t t = 0; t < p.tiles.size(); ++t) {
      const uint16_t* s = p.tiles[t].data();
      if (std::all_of(s, s + TILE_SAMPLES, [&](uint16_t v) { return v == s[0]; }))
        p.tiles[t] = s[0] ? one.tiles[0] : zero.tiles[0];
    }
    return p;
  }();
  return plane;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

size_t status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, n, key) == 0) return std::strtoull(line.c_str() + n + 1, nullptr, 10);
  return 0;
}

struct Run {
  double seconds = 0, peak_mib = 0;
};

// Time and growth of the peak resident size over the call.
Run measure(const std::function<void()>& f) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const size_t before = status_kib("VmRSS:");
  const auto t0 = std::chrono::steady_clock::now();
  f();
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const size_t peak = status_kib("VmHWM:");
  r.peak_mib = peak > before ? double(peak - before) / 1024.0 : 0.0;
  return r;
}

void BM_RefineVsGuidedFilter(benchmark::State& state) {
  const float radius = float(state.range(0));
  const RasterRgba16& pic = image16();
  const RasterU16& cov = ellipse_selection();
  const RefineSettings set{radius, 0, 0, 0, 0, 0, 1, 0};
  // The region comes from one untimed run.
  const auto probe = refine_edge_matting(pic, cov, {}, set);
  if (!probe) {
    state.SkipWithError("no refine region");
    return;
  }
  const PixelRect rc = probe->rect();
  const int rw = int(rc.x1 - rc.x0), rh = int(rc.y1 - rc.y0);
  cv::Mat guide(rh, rw, CV_32FC3), src(rh, rw, CV_32F);
  for (int y = 0; y < rh; ++y)
    for (int x = 0; x < rw; ++x) {
      const Rgba16 p = pic.pixel_at(rc.x0 + x, rc.y0 + y);
      const float a = p.a / 65535.0f;
      guide.at<cv::Vec3f>(y, x) = {p.r / 65535.0f * a, p.g / 65535.0f * a, p.b / 65535.0f * a};
      src.at<float>(y, x) = cov.pixel_at(rc.x0 + x, rc.y0 + y) / 65535.0f;
    }
  const int cv_radius = int(refine_solve_radius(std::max(radius, 0.5f), 1.0f));
  std::vector<Run> ours, theirs;
  for (auto _ : state) {
    for (int i = 0; i < ROUNDS; ++i) {
      auto a = [&] {
        auto r = refine_edge_matting(pic, cov, {}, set);
        benchmark::DoNotOptimize(r);
      };
      auto b = [&] {
        cv::Mat dst;
        cv::ximgproc::guidedFilter(guide, src, dst, cv_radius, 1e-4);
        benchmark::DoNotOptimize(dst.data);
      };
      if (i % 2 == 0) {
        ours.push_back(measure(a));
        theirs.push_back(measure(b));
      } else {
        theirs.push_back(measure(b));
        ours.push_back(measure(a));
      }
    }
    std::vector<double> t;
    for (const Run& r : ours) t.push_back(r.seconds);
    state.SetIterationTime(median(t));
  }
  std::vector<double> ta, tb, ma, mb;
  for (const Run& r : ours) ta.push_back(r.seconds), ma.push_back(r.peak_mib);
  for (const Run& r : theirs) tb.push_back(r.seconds), mb.push_back(r.peak_mib);
  state.counters["region_mpx"] = double(rw) * rh / 1e6;
  state.counters["ours_ms"] = median(ta) * 1e3;
  state.counters["opencv_ms"] = median(tb) * 1e3;
  state.counters["ratio"] = median(ta) / median(tb);
  state.counters["ours_peak_mib"] = median(ma);
  state.counters["opencv_peak_mib"] = median(mb);
}
BENCHMARK(BM_RefineVsGuidedFilter)->Arg(10)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
