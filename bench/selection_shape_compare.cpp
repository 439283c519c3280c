// Selection coverage at 6000 x 4000 against references run in the same process, alternately: an ellipse, a
// 1,000-point lasso and an inverted ellipse rasterised against OpenCV's anti-aliased ellipse and fillPoly on
// 8 bits; Centered feathers of 8 and 200 px against the project's own Gaussian blur of the whole plane at
// sigma w / 4 and against vips gaussblur at the same sigma. Each row reports ours_ms, ref_ms and their ratio.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "filters/filters.h"
#include "selection/shape.h"
#include "timing.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;
constexpr int ROUNDS = 5;

using bench_timing::median;
using bench_timing::seconds;

void compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& ref) {
  std::vector<double> a, b;
  for (auto _ : state) {
    for (int r = 0; r < ROUNDS; ++r) {
      if (r % 2 == 0) {
        a.push_back(seconds(ours));
        b.push_back(seconds(ref));
      } else {
        b.push_back(seconds(ref));
        a.push_back(seconds(ours));
      }
    }
    state.SetIterationTime(median(a));
  }
  state.counters["ours_ms"] = median(a) * 1e3;
  state.counters["ref_ms"] = median(b) * 1e3;
  state.counters["ratio"] = median(a) / median(b);
}

Shape ellipse(bool invert) {
  Shape s;
  s.v = Shape::Ellipse{400.5f, 300.25f, 5600.75f, 3700.5f};
  s.invert = invert;
  return s;
}

// A wandering closed lasso of 1,000 points across most of the frame.
Ring lasso() {
  Ring r;
  for (int i = 0; i < 1000; ++i) {
    const float a = float(i) / 1000.0f * 6.2831855f;
    const float rad = 1700.0f + 260.0f * std::sin(7.0f * a) + 120.0f * std::cos(23.0f * a);
    r.push_back({3000.0f + 1.4f * rad * std::cos(a), 2000.0f + rad * std::sin(a)});
  }
  return r;
}

constexpr int SHIFT = 4;  // OpenCV's fixed-point sub-pixel bits
cv::Point fixed(ShapePoint p) { return {int(std::lround(p.x * (1 << SHIFT))), int(std::lround(p.y * (1 << SHIFT)))}; }

void cv_ellipse(cv::Mat& m, bool invert) {
  m.setTo(0);
  const ShapePoint c{3000.625f, 2000.375f};
  cv::ellipse(m, fixed(c), cv::Size(int(2600.125f * (1 << SHIFT)), int(1700.125f * (1 << SHIFT))), 0, 0, 360,
              cv::Scalar(255), cv::FILLED, cv::LINE_AA, SHIFT);
  if (invert) cv::bitwise_not(m, m);
}

void BM_Ellipse(benchmark::State& state) {
  cv::Mat m(int(H), int(W), CV_8UC1);
  const Shape s = ellipse(false);
  compare(state, [&] { benchmark::DoNotOptimize(Shape::rasterize(s, W, H, 1.0f)); }, [&] { cv_ellipse(m, false); });
}
void BM_InvertedEllipse(benchmark::State& state) {
  cv::Mat m(int(H), int(W), CV_8UC1);
  const Shape s = ellipse(true);
  compare(state, [&] { benchmark::DoNotOptimize(Shape::rasterize(s, W, H, 1.0f)); }, [&] { cv_ellipse(m, true); });
}
void BM_Lasso(benchmark::State& state) {
  cv::Mat m(int(H), int(W), CV_8UC1);
  const Ring r = lasso();
  Shape s;
  s.v = Shape::Polygon{r};
  std::vector<cv::Point> pts;
  for (const ShapePoint& p : r) pts.push_back(fixed(p));
  const std::vector<std::vector<cv::Point>> polys{pts};
  compare(state, [&] { benchmark::DoNotOptimize(Shape::rasterize(s, W, H, 1.0f)); },
          [&] {
            m.setTo(0);
            cv::fillPoly(m, polys, cv::Scalar(255), cv::LINE_AA, SHIFT);
          });
}

void ensure_vips() {
  static const bool ready = [] {
    if (VIPS_INIT("bench_selection_shape_compare")) return false;
    vips_cache_set_max(0);
    return true;
  }();
  (void)ready;
}

// The feathered ellipse against the whole plane blurred by the project's Gaussian (arg 1 = 0) or vips (1).
void BM_Feather(benchmark::State& state) {
  const float w = float(state.range(0));
  const Shape s = Shape::feather(ellipse(false), w, FeatherSide::Centered);
  std::vector<float> plane = Shape::coverage_f32(ellipse(false), W, H, 1.0f);
  std::vector<float> work(plane.size());
  if (state.range(1) == 0) {
    compare(state, [&] { benchmark::DoNotOptimize(Shape::rasterize(s, W, H, 1.0f)); },
            [&] {
              work = plane;
              gaussian_blur_plane(work, W, H, w / 4.0f);
            });
    return;
  }
  ensure_vips();
  compare(state, [&] { benchmark::DoNotOptimize(Shape::rasterize(s, W, H, 1.0f)); },
          [&] {
            VipsImage* in = vips_image_new_from_memory(plane.data(), plane.size() * sizeof(float), int(W), int(H), 1,
                                                       VIPS_FORMAT_FLOAT);
            VipsImage* out = nullptr;
            if (in && !vips_gaussblur(in, &out, double(w / 4.0f), nullptr) && out) {
              size_t size = 0;
              g_free(vips_image_write_to_memory(out, &size));
            }
            if (out) g_object_unref(out);
            if (in) g_object_unref(in);
          });
}

}  // namespace

BENCHMARK(BM_Ellipse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Lasso)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InvertedEllipse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Feather)
    ->ArgNames({"width", "vips"})
    ->Args({8, 0})
    ->Args({200, 0})
    ->Args({8, 1})
    ->Args({200, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
