// The filter dialog's costs on a 6000 x 4000 Rgba16 photo, each timed alternately with the landed full-size
// filter of the same settings on the same image (`apply_filter_full_resolution`), ratio = ours / full size:
// - a slider change to the updated live preview: the filter on the reduced copy (longer side 2560 or 4096) at
//   the reduced scale, as `compute_filter_preview` runs it (Gaussian radius 4 and 50, unsharp mask, median 5);
//   the aim is the reduced copy's share of the pixels plus a frame;
// - Apply after a finished full-size preview: the result kept in the document and recorded as one step (the
//   reduced copy brought up to date, the undo step pushed); the aim is 0.01.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "alternating.h"
#include "document/layer_raster.h"
#include "document/session.h"
#include "filters/filter_preview.h"
#include "photo_like.h"
#include "raster/resample.h"

namespace {

using bench_photo_like::H;
using bench_photo_like::W;

FilterParams settings(int which) {
  switch (which) {
    case 0: { FilterParams p = filter_defaults(0); p.p[0] = 4; return p; }
    case 1: { FilterParams p = filter_defaults(0); p.p[0] = 50; return p; }
    case 2: { FilterParams p = filter_defaults(3); p.p[0] = 1; p.p[1] = 2; return p; }
    default: { FilterParams p = filter_defaults(5); p.p[0] = 5; return p; }
  }
}

const char* name_of(int which) {
  static const char* names[] = {"gaussian 4", "gaussian 50", "unsharp 100% r2", "median 5"};
  return names[std::clamp(which, 0, 3)];
}

void BM_LivePreviewVsFullSize(benchmark::State& state) {
  const int which = int(state.range(0));
  const uint64_t side = uint64_t(state.range(1));
  const RasterRgba16& full = bench_photo_like::image16();
  const float s = float(side) / float(std::max(W, H));
  const RasterRgba16 reduced = resampled_rgba16(full, side, uint64_t(std::lround(double(H) * s)));
  const FilterParams p = settings(which);
  const LayerRaster in{LayerRaster::Pixels{reduced, std::nullopt}};
  const Filter at_full = filter_request(p, 1.0f);
  auto ours = [&] {
    auto out = compute_filter_preview(FilterOp{p}, in, nullptr, nullptr, s, ALL_CHANNELS);
    benchmark::DoNotOptimize(out);
  };
  auto reference = [&] {
    RasterRgba16 out = apply_filter_full_resolution(at_full, full);
    benchmark::DoNotOptimize(out.tiles.back().data());
    return true;
  };
  state.SetLabel(std::string(name_of(which)) + ", side " + std::to_string(side));
  bench_alternating::compare(state, ours, reference, [] { return ""; }, 3);
  state.counters["pixel_share"] = double(reduced.width * reduced.height) / double(W * H);
}
BENCHMARK(BM_LivePreviewVsFullSize)
    ->ArgsProduct({{0, 1, 2, 3}, {2560, 4096}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ApplyKeptResultVsFullSize(benchmark::State& state) {
  const RasterRgba16& full = bench_photo_like::image16();
  Session session(Document::new_with_layer(full, "photo"), "photo");
  const uint64_t id = session.document.layers.front().id;
  const FilterParams p = settings(0);
  const Filter at_full = filter_request(p, 1.0f);
  // The finished full-size preview, already in the document as the dialog leaves it.
  const LayerRaster result{LayerRaster::Pixels{apply_filter_full_resolution(at_full, full), std::nullopt}};
  auto ours = [&] {
    Snapshot before = session.snapshot();
    set_layer_raster_by_id(session.document, id, result);
    session.sync_reduced();
    session.history.push("Gaussian Blur", std::move(before));
  };
  auto reference = [&] {
    RasterRgba16 out = apply_filter_full_resolution(at_full, full);
    benchmark::DoNotOptimize(out.tiles.back().data());
    return true;
  };
  bench_alternating::compare(state, ours, reference, [] { return ""; }, 3);
}
BENCHMARK(BM_ApplyKeptResultVsFullSize)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
