// A magic wand click on the 6000 x 4000 photo-like composite, from the composite to the selection shape (working
// image at 1024 px, tolerance, one pick in the sky, the release's trace), against the reduction of the same
// composite to 1024 x 683 alone: the click should cost little more than the reduction it starts with. The two
// run alternately each iteration; the counters give their mean times and the ratio click / reduction.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include "photo_like.h"
#include "raster/resample.h"
#include "selection/wand.h"
#include "selection/wand_release.h"
#include "selection/working_image.h"

namespace {

const RasterRgbaF32& composite() {
  static const RasterRgbaF32 c = to_rgba_f32(bench_photo_like::image16());
  return c;
}

double seconds_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WandClickVsReduce(benchmark::State& state) {
  const RasterRgbaF32& c = composite();
  const uint64_t w = c.width, h = c.height;
  const float radius = 30.0f;  // the default brush of 60
  const WorkingSize req = working_request(WorkingTool::Wand, w, h, radius);
  double click = 0.0, reduce = 0.0, working = 0.0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto run_click = [&] {
      WorkingImage wi;
      working += seconds_of([&] { wi = make_working_image(c, WorkingTool::Wand, w, radius, req); });
      auto wand = MagicWand::build(std::move(wi.image), wi.width, wi.height, wi.scale);
      wand->select_at(1500.0f, 600.0f, radius);
      SelectionCommit r = wand_release(*wand, std::nullopt, false);
      benchmark::DoNotOptimize(r);
    };
    const auto run_reduce = [&] {
      RasterRgbaF32 r = resampled_rgba_f32(c, req.w, req.h);
      benchmark::DoNotOptimize(r);
    };
    // Which goes first alternates.
    if (n % 2 == 0) {
      click += seconds_of(run_click);
      reduce += seconds_of(run_reduce);
    } else {
      reduce += seconds_of(run_reduce);
      click += seconds_of(run_click);
    }
    ++n;
  }
  state.counters["click_ms"] = 1000.0 * click / static_cast<double>(n);
  // Of the click, the working image's share (reduction, premultiplied and averaged samples).
  state.counters["working_ms"] = 1000.0 * working / static_cast<double>(n);
  state.counters["reduce_ms"] = 1000.0 * reduce / static_cast<double>(n);
  state.counters["ratio"] = reduce > 0.0 ? click / reduce : 0.0;
}
BENCHMARK(BM_WandClickVsReduce)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
