// The brush and liquify hot paths against OpenCV in one process, on the photo-like 6000 x 4000 16-bit RGBA
// picture:
//  - a stroke of 40 dabs (size 300, hardness 0.5, flow 0.3) laid by `paint_stroke`, beside the same dabs as an
//    OpenCV alpha blend of a precomputed Gaussian dab (16-bit region to float, blend, back to 16-bit);
//  - `liquify_warp_plane` through a 600 x 400 mesh after a few twirl and push dabs, beside `cv::remap`
//    (bilinear, edge replicated) of the same affected rectangle with maps built from the mesh before timing.
//
// The two sides run alternately; the medians are reported with ratio = ours / OpenCV (below 1: Kestrava ahead).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "brush/dab.h"
#include "brush/paint.h"
#include "liquify/mesh_dab.h"
#include "liquify/warp.h"
#include "photo_like.h"
#include "timing.h"

namespace {

using namespace bench_photo_like;
constexpr int ROUNDS = 5;

using bench_timing::median;
using bench_timing::seconds;

cv::Mat picture_mat() {
  const std::vector<Rgba16>& flat = image16_flat();
  return cv::Mat(int(H), int(W), CV_16UC4, const_cast<Rgba16*>(flat.data())).clone();
}

void report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& theirs) {
  state.counters["ours_ms"] = median(ours) * 1e3;
  state.counters["opencv_ms"] = median(theirs) * 1e3;
  state.counters["ratio"] = median(ours) / median(theirs);
}

template <class A, class B>
void alternate(benchmark::State& state, A&& a, B&& b) {
  std::vector<double> ta, tb;
  for (auto _ : state) {
    for (int i = 0; i < ROUNDS; ++i) {
      if (i % 2 == 0) {
        ta.push_back(seconds(a));
        tb.push_back(seconds(b));
      } else {
        tb.push_back(seconds(b));
        ta.push_back(seconds(a));
      }
    }
    state.SetIterationTime(median(ta));
  }
  report(state, ta, tb);
}

void BM_DabStrokeVsOpenCvBlend(benchmark::State& state) {
  const brush::Brush b{300.0f, 0.5f, 0.3f};
  std::vector<brush::DabPoint> centres;
  for (int i = 0; i < 40; ++i) centres.push_back({1000.0f + 90.0f * float(i), 800.0f + 55.0f * float(i)});
  const float col[3] = {0.8f, 0.3f, 0.1f};

  // A Gaussian dab of the same reach, as weights (1 - w) and colour x w over four channels.
  const int side = int(b.size) + 2;
  const float sigma = b.size / 6.0f;
  cv::Mat keep(side, side, CV_32FC4), add(side, side, CV_32FC4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float dx = float(x) + 0.5f - side / 2.0f, dy = float(y) + 0.5f - side / 2.0f;
      const float w = b.flow * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
      keep.at<cv::Vec4f>(y, x) = {1 - w, 1 - w, 1 - w, 1 - w};
      add.at<cv::Vec4f>(y, x) = {col[0] * w * 65535, col[1] * w * 65535, col[2] * w * 65535, w * 65535};
    }
  cv::Mat canvas = picture_mat();
  cv::Mat region;

  alternate(
      state,
      [&] {
        RasterRgba16 layer = image16();
        for (const auto& c : centres)
          benchmark::DoNotOptimize(
              brush::paint_stroke(layer, b, brush::PaintColor{col[0], col[1], col[2]}, c, c, nullptr));
      },
      [&] {
        for (const auto& c : centres) {
          const cv::Rect r(int(c.x) - side / 2, int(c.y) - side / 2, side, side);
          cv::Mat roi = canvas(r);
          roi.convertTo(region, CV_32FC4);
          cv::multiply(region, keep, region);
          cv::add(region, add, region);
          region.convertTo(roi, CV_16UC4);
        }
        benchmark::DoNotOptimize(canvas.data);
      });
}
BENCHMARK(BM_DabStrokeVsOpenCvBlend)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LiquifyWarpVsRemap(benchmark::State& state) {
  LiquifyMesh mesh = std::move(LiquifyMesh::make(600, 400).value());
  (void)liquify::liquify_dab(mesh, liquify::LiquifyMode::TwirlCw, 300, 200, 0, 0, 80, 1);
  (void)liquify::liquify_dab(mesh, liquify::LiquifyMode::Push, 250, 180, 6, 3, 60, 1);
  (void)liquify::liquify_dab(mesh, liquify::LiquifyMode::Bloat, 340, 230, 0, 0, 50, 1);
  // The affected rectangle as the warp finds it, and the maps OpenCV reads it through.
  uint64_t c0 = UINT64_MAX, c1 = 0, r0 = UINT64_MAX, r1 = 0;
  for (uint64_t j = 0; j < mesh.rows; ++j)
    for (uint64_t i = 0; i < mesh.cols; ++i)
      if (!liquify::offset_zero(mesh.nodes[j * mesh.cols + i]))
        c0 = std::min(c0, i), c1 = std::max(c1, i), r0 = std::min(r0, j), r1 = std::max(r1, j);
  const float fx = float(mesh.cols) / float(W), fy = float(mesh.rows) / float(H);
  const int x0 = std::max(0, int((float(c0) - 1) / fx)), y0 = std::max(0, int((float(r0) - 1) / fy));
  const int x1 = std::min(int(W), int(std::ceil((float(c1) + 2) / fx)));
  const int y1 = std::min(int(H), int(std::ceil((float(r1) + 2) / fy)));
  cv::Mat mapx(y1 - y0, x1 - x0, CV_32F), mapy(y1 - y0, x1 - x0, CV_32F);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const MeshOffset d = liquify::sample_mesh(mesh.nodes, mesh.cols, mesh.rows,
                                                std::max(fx * (x + 0.5f) - 0.5f, 0.0f),
                                                std::max(fy * (y + 0.5f) - 0.5f, 0.0f));
      mapx.at<float>(y - y0, x - x0) = float(x) + d.dx / fx;
      mapy.at<float>(y - y0, x - x0) = float(y) + d.dy / fy;
    }
  const cv::Mat src = picture_mat();
  cv::Mat dst;
  state.counters["region_mpx"] = double(x1 - x0) * (y1 - y0) / 1e6;
  alternate(
      state,
      [&] {
        auto out = liquify::liquify_warp_plane(mesh, image16());
        benchmark::DoNotOptimize(out);
      },
      [&] {
        cv::remap(src, dst, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
      });
}
BENCHMARK(BM_LiquifyWarpVsRemap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
