// Transform Perspective on a 6000 x 4000 photo: one move of a slider until the canvas picture is made again
// (the reduced copy's picture warped through the new settings), against the warp of the whole document that
// Apply runs, both timed alternately in one process. The ratio is ours / reference.
#include <benchmark/benchmark.h>

#include "alternating.h"
#include "color/mode_display.h"
#include "features/perspective/perspective_logic.h"
#include "document/composite_cpu.h"
#include "document/perspective_apply.h"
#include "document/reduced_copy.h"
#include "photo_like.h"

namespace {

void BM_SliderToPreview(benchmark::State& state) {
  const Document doc = Document::new_with_layer(bench_photo_like::image16(), "photo");
  ReducedCopy reduced(doc, std::nullopt);
  const Document& r = reduced.document;
  const auto composite = document::composite_tiles(r, 0, r.layers.size());
  if (!composite) {
    state.SkipWithError("no composite of the reduced copy");
    return;
  }
  const std::vector<uint8_t> picture = mode::display_rgba8_with(composite->image, nullptr, r.mode, r.space, false);
  PerspectiveSettings settings;
  settings.params.vertical = 25.0f;
  float step = 0.0f;
  bool applied = true;
  bench_alternating::compare(
      state,
      [&] {
        // Each round is another slider position, as a drag gives.
        settings.params.horizontal = (step += 1.0f);
        benchmark::DoNotOptimize(perspui::preview_image(picture, r.width, r.height, settings.params));
      },
      [&] {
        Document d = doc.clone();
        applied = apply_perspective(d, settings).has_value();
        benchmark::DoNotOptimize(d.layers[0].pixels()->tiles.data());
        return applied;
      },
      [] { return "the document warp refused the settings"; });
  state.counters["preview_px"] = static_cast<double>(r.width * r.height);
}

}  // namespace

BENCHMARK(BM_SliderToPreview)
    ->Name("perspective/slider_to_preview_vs_document_warp_6000x4000")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
