// Refine Edge's live preview against the same work at full size, in one process, on the photo-like
// 6000 x 4000 picture with a hard elliptical selection: a radius change (10 to 20 px) taken to the new overlay
// (the matting, then the overlay bytes of the Overlay view) on the reduced copy the window works on (2560 px on
// the longer side), beside the matting and overlay of the whole picture. The two sides run alternately; the
// medians are reported with ratio = preview / full size (below 1: the preview is cheaper).
//
// Apply runs on the interface thread: its time (matting at full size, the refined coverage written into a
// copy of the selection's plane, the new selection's extent) is reported as apply_ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "alternating.h"
#include "color/mode_display.h"
#include "features/refine/refine_logic.h"
#include "photo_like.h"
#include "raster/region_edits.h"
#include "selection/refine_apply.h"

namespace {

using namespace bench_photo_like;

constexpr uint64_t REDUCED_SIDE = 2560;

// The ellipse of the selection, in the picture's own pixels at `scale` of the document.
RasterU16 ellipse(uint64_t w, uint64_t h, double scale) {
  RasterU16 p = RasterU16::new_constant_plane(w, h, 0);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const double dx = ((double(x) + 0.5) / scale - 3000.0) / 2200.0, dy = ((double(y) + 0.5) / scale - 2000.0) / 1500.0;
      if (dx * dx + dy * dy <= 1.0) p.pixel_mut(x, y) = 65535;
    }
  return p;
}

struct Working {
  RasterRgbaF32 picture;
  RasterU16 mask;
  std::vector<uint8_t> display;
  float scale = 1;
};

Working working(double scale) {
  Working k;
  k.scale = float(scale);
  const uint64_t w = uint64_t(std::llround(W * scale)), h = uint64_t(std::llround(H * scale));
  k.picture = to_rgba_f32(from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    return photo_pixel(std::min<uint64_t>(W - 1, uint64_t(double(x) / scale)),
                       std::min<uint64_t>(H - 1, uint64_t(double(y) / scale)));
  }));
  k.mask = ellipse(w, h, scale);
  k.display = mode::display_rgba8_with(k.picture, nullptr, Mode::Rgb, Space::Srgb, false);
  return k;
}

// What a preview does once the radius moved: the matting at the working scale, then the overlay.
void preview(const Working& k, const RefinePrefs& prefs) {
  const auto r = refine_edge_matting(k.picture, k.mask, {}, refineui::matting_settings(prefs, k.scale));
  std::vector<uint8_t> o = refineui::overlay_rgba(k.mask, r ? &*r : nullptr, k.display, {}, RefineView::Overlay);
  benchmark::DoNotOptimize(o.data());
}

void BM_RefineRadiusChangeToOverlay(benchmark::State& state) {
  static const Working reduced = working(double(REDUCED_SIDE) / double(W));
  static const Working full = working(1.0);
  RefinePrefs prefs;
  prefs.radius = 20;
  prefs.smart = false;
  bench_alternating::compare(
      state, [&] { preview(reduced, prefs); },
      [&] {
        preview(full, prefs);
        return true;
      },
      [] { return ""; }, 3);
  state.counters["preview_mpx"] = double(reduced.mask.width * reduced.mask.height) / 1e6;
  // Apply on the interface thread, at full size on the 16-bit picture.
  const RasterRgba16& pic = image16();
  const RasterU16 cov = ellipse(W, H, 1.0);
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto applied = apply_refine_edge(pic, cov, &pic, {}, refineui::matting_settings(prefs, 1.0f));
    if (applied) benchmark::DoNotOptimize(into_mask_with_bounds(std::move(applied->coverage)));
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  state.counters["apply_ms"] = t[t.size() / 2] * 1e3;
}
BENCHMARK(BM_RefineRadiusChangeToOverlay)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
