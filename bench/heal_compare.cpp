// Spot healing against OpenCV's inpainting in one process, on the photo-like 6000 x 4000 16-bit RGBA picture:
// `spot_heal` of a click (diameter 60) and of a stroke (diameter 120, 600 pixels long), beside `cv::inpaint`
// (Telea, radius 3) of the same heal rectangle with the same area as its mask. OpenCV's 8-bit crop and mask are
// made before timing, so its side is the inpainting alone; ours includes the search, the membrane and the
// copy-on-write of the touched tiles.
//
// The two sides run alternately; the medians are reported with ratio = ours / OpenCV (below 1: Kestrava ahead).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>
#include <vector>

#include "heal/spot_heal.h"
#include "photo_like.h"
#include "timing.h"

namespace {

using namespace bench_photo_like;
constexpr int ROUNDS = 5;

using bench_timing::median;
using bench_timing::seconds;

void BM_SpotHealVsInpaint(benchmark::State& state) {
  const float size = static_cast<float>(state.range(0));
  const float length = static_cast<float>(state.range(1));
  const RasterRgba16& pic = image16();
  const std::vector<Point2> stroke = {{2400.0f, 2100.0f}, {2400.0f + length, 2150.0f}};
  // The rectangle and the area come from one untimed run.
  RasterRgba16 probe_target = pic;
  const auto probe = spot_heal(probe_target, pic, stroke, size, 0.5f, false, nullptr);
  if (!probe) {
    state.SkipWithError("stroke not healed");
    return;
  }
  const PixelRect rc = probe->rect;
  const int rw = static_cast<int>(rc.x1 - rc.x0), rh = static_cast<int>(rc.y1 - rc.y0);
  const std::vector<Point2> dabs = resample_polyline(stroke, std::max(size * 0.125f, 0.5f));
  const std::vector<float> weights = spot_heal_mask(rc, dabs, size * 0.5f, 0.5f, nullptr);
  cv::Mat crop(rh, rw, CV_8UC3), mask(rh, rw, CV_8U);
  for (int y = 0; y < rh; ++y)
    for (int x = 0; x < rw; ++x) {
      const Rgba16 p = pic.pixel_at(rc.x0 + x, rc.y0 + y);
      crop.at<cv::Vec3b>(y, x) = {static_cast<uint8_t>(p.b >> 8), static_cast<uint8_t>(p.g >> 8),
                                  static_cast<uint8_t>(p.r >> 8)};
      mask.at<uint8_t>(y, x) = weights[static_cast<size_t>(y) * rw + x] > 0.001f ? 255 : 0;
    }
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    for (int i = 0; i < ROUNDS; ++i) {
      auto a = [&] {
        RasterRgba16 target = pic;
        auto r = spot_heal(target, pic, stroke, size, 0.5f, false, nullptr);
        benchmark::DoNotOptimize(r);
      };
      auto b = [&] {
        cv::Mat dst;
        cv::inpaint(crop, mask, dst, 3.0, cv::INPAINT_TELEA);
        benchmark::DoNotOptimize(dst.data);
      };
      if (i % 2 == 0) {
        ours.push_back(seconds(a));
        theirs.push_back(seconds(b));
      } else {
        theirs.push_back(seconds(b));
        ours.push_back(seconds(a));
      }
    }
    state.SetIterationTime(median(ours));
  }
  state.counters["rect_kpx"] = static_cast<double>(rw) * rh / 1e3;
  state.counters["ours_ms"] = median(ours) * 1e3;
  state.counters["opencv_ms"] = median(theirs) * 1e3;
  state.counters["ratio"] = median(ours) / median(theirs);
}
BENCHMARK(BM_SpotHealVsInpaint)
    ->Args({60, 0})
    ->Args({120, 600})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
