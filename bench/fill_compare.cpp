// Content-aware fill and the paint bucket against OpenCV in one process, on the photo-like 6000 x 4000 16-bit
// RGBA picture. The fill: `fill::content_aware_fill` of a 96 x 96 hole with its automatic sampling band, beside
// `cv::inpaint` (Telea, radius 3) of the same work rectangle as 8-bit BGR with the hole as its mask. The bucket:
// `fill::bucket_fill_rgba` (contiguous, tolerance 32, soft edge off) from the picture's centre, beside
// `cv::floodFill` of the 8-bit BGR picture with a fixed range of 32 and four-neighbour connection. OpenCV's
// inputs are made before timing, so its side is the operation alone.
//
// The two sides run alternately; the medians are reported with ratio = ours / OpenCV (below 1: Kestrava ahead).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <vector>

#include "document/document.h"
#include "fill/bucket.h"
#include "fill/content_fill.h"
#include "fill/sampling.h"
#include "photo_like.h"
#include "timing.h"

namespace {

using namespace bench_photo_like;
constexpr int ROUNDS = 5;

using bench_timing::median;
using bench_timing::seconds;

cv::Mat bgr8(const RasterRgba16& pic, PixelRect r) {
  cv::Mat m(int(r.y1 - r.y0), int(r.x1 - r.x0), CV_8UC3);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) {
      const Rgba16 p = pic.pixel_at(r.x0 + x, r.y0 + y);
      m.at<cv::Vec3b>(y, x) = {uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
    }
  return m;
}

template <class A, class B>
void alternate(benchmark::State& state, A&& ours, B&& theirs) {
  std::vector<double> ta, tb;
  for (auto _ : state) {
    for (int i = 0; i < ROUNDS; ++i) {
      if (i % 2 == 0) {
        ta.push_back(seconds(ours));
        tb.push_back(seconds(theirs));
      } else {
        tb.push_back(seconds(theirs));
        ta.push_back(seconds(ours));
      }
    }
    state.SetIterationTime(median(ta));
  }
  state.counters["ours_ms"] = median(ta) * 1e3;
  state.counters["opencv_ms"] = median(tb) * 1e3;
  state.counters["ratio"] = median(ta) / median(tb);
}

void BM_FillVsTelea(benchmark::State& state) {
  const uint64_t side = uint64_t(state.range(0));
  const Document doc = Document::new_with_layer(image16(), "photo");
  RasterU16 hole = RasterU16::new_constant_plane(W, H, 0);
  const uint64_t x0 = 2500, y0 = 1800;
  for (uint64_t y = y0; y < y0 + side; ++y)
    for (uint64_t x = x0; x < x0 + side; ++x) hole.pixel_mut(x, y) = 65535;
  const RasterU16 band = *fill::auto_sampling_area(hole, 1.0f);
  const PixelRect r = *fill::fill_work_area(hole, band);
  const cv::Mat src = bgr8(image16(), r);
  cv::Mat mask(src.rows, src.cols, CV_8U, cv::Scalar(0));
  for (uint64_t y = y0; y < y0 + side; ++y)
    for (uint64_t x = x0; x < x0 + side; ++x) mask.at<uint8_t>(int(y - r.y0), int(x - r.x0)) = 255;
  alternate(
      state,
      [&] {
        auto out = fill::content_aware_fill(doc, hole, band, false, false, nullptr);
        benchmark::DoNotOptimize(out);
      },
      [&] {
        cv::Mat dst;
        cv::inpaint(src, mask, dst, 3.0, cv::INPAINT_TELEA);
        benchmark::DoNotOptimize(dst.data);
      });
  state.counters["work_mpx"] = double(r.x1 - r.x0) * double(r.y1 - r.y0) / 1e6;
}
BENCHMARK(BM_FillVsTelea)->Arg(64)->Arg(96)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BucketVsFloodFill(benchmark::State& state) {
  const RasterRgba16& pic = image16();
  const cv::Mat src = bgr8(pic, PixelRect{0, 0, W, H});
  const fill::BucketOptions o{.contiguous = true, .anti_alias = false, .tolerance = 32.0f};
  alternate(
      state,
      [&] {
        auto out = fill::bucket_fill_rgba(pic, nullptr, W / 2, H / 2, o);
        benchmark::DoNotOptimize(out);
      },
      [&] {
        cv::Mat img = src.clone();  // floodFill paints into its input
        cv::Mat m(int(H) + 2, int(W) + 2, CV_8U, cv::Scalar(0));
        cv::floodFill(img, m, cv::Point(int(W / 2), int(H / 2)), cv::Scalar(255, 255, 255), nullptr,
                      cv::Scalar(32, 32, 32), cv::Scalar(32, 32, 32), 4 | cv::FLOODFILL_FIXED_RANGE | (255 << 8));
        benchmark::DoNotOptimize(m.data);
      });
}
BENCHMARK(BM_BucketVsFloodFill)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
