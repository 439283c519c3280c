// View composites of a 6000 x 4000 document of 20 Rgba16 layers in mixed blend modes: the first composite of a
// 1600 x 1000 view (every layer uploaded), a recomposite after an edit of one tile of the top layer, and the
// screen frame of that view at 50 %. And the first view of an opened photo's reduced copy: its composite and
// its fitted frame, on images the device has not held before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "composite/gpu_composite.h"
#include "composite/screen.h"
#include "composite/upload_cache.h"
#include "composite/view_composite.h"
#include "composite/view_warm_up.h"
#include "document/composite_cpu.h"
#include "noise_document.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;
constexpr int LAYERS = 20;

Document make_document(uint64_t w = W, uint64_t h = H) {
  const BlendMode modes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Overlay,
                             BlendMode::Darken, BlendMode::Lighten, BlendMode::SoftLight, BlendMode::Difference};
  return bench_doc::noise_document(w, h, LAYERS, modes);
}

const PixelRect VIEW{2200, 1500, 3800, 2500};

// Runs a composite until the parts inside the view window are done, and gives that window's image. A run
// that still has layer images to send sends them and composites nothing, and parts outside the window are set
// aside, so the composite never gives a whole-document output here; the canvas shows the window the same way.
gpu::Result<std::optional<gpu::ViewOutput>> run_to_output(gpu::ViewComposite& vc, gpu::LayerTextureCache& cache) {
  while (true) {
    gpu::Result<std::optional<gpu::ViewOutput>> r = vc.run(cache, UINT64_MAX);
    if (!r || *r) return r;
    if (vc.pending_uploads.empty() && vc.tiles.position >= vc.tiles.queue.size()) break;
  }
  if (!cache.state) return std::optional<gpu::ViewOutput>{};
  const gpu::ViewState& st = *cache.state;
  gpu::ViewOutput out;
  out.top = st.top;
  out.display = st.display ? st.display : st.top;
  out.context = std::const_pointer_cast<gpu::GpuContext>(cache.owner.lock());
  out.x0 = st.top_window.x0;
  out.y0 = st.top_window.y0;
  out.width = st.width;
  out.height = st.height;
  if (!out.display || !out.context) return std::optional<gpu::ViewOutput>{};
  return std::optional<gpu::ViewOutput>{std::move(out)};
}

bool run_all(gpu::LayerTextureCache& cache, const Document& d, benchmark::State& state) {
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, d, 0);
  if (!vc) {
    state.SkipWithError("view composite failed to begin");
    return false;
  }
  gpu::Result<std::optional<gpu::ViewOutput>> r = run_to_output(*vc, cache);
  if (!r || !*r) {
    state.SkipWithError("view composite failed");
    return false;
  }
  if (gpu::Result<gpu::ContextRef> c = gpu::context()) (*c)->wait_idle();
  return true;
}

void BM_ViewCompositeFirst(benchmark::State& state) {
  static const Document d = make_document();
  for (auto _ : state) {
    gpu::LayerTextureCache cache;
    cache.view_rect = VIEW;
    if (!run_all(cache, d, state)) return;
  }
}
BENCHMARK(BM_ViewCompositeFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ViewCompositeAfterEdit(benchmark::State& state) {
  static Document d = make_document();
  gpu::LayerTextureCache cache;
  cache.view_rect = VIEW;
  if (!run_all(cache, d, state)) return;
  uint16_t v = 0;
  for (auto _ : state) {
    d.layers.back().pixels()->pixel_mut(3000, 2000) = Rgba16{v++, 0, 0, 65535};
    if (!run_all(cache, d, state)) return;
  }
}
BENCHMARK(BM_ViewCompositeAfterEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ScreenFrame(benchmark::State& state) {
  static const Document d = make_document();
  gpu::LayerTextureCache cache;
  cache.view_rect = VIEW;
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, d, 0);
  if (!vc) return state.SkipWithError("view composite failed to begin");
  gpu::Result<std::optional<gpu::ViewOutput>> out = run_to_output(*vc, cache);
  if (!out || !*out) return state.SkipWithError("view composite failed");
  gpu::screen::Screen screen;
  const gpu::ViewOutput& o = **out;
  const gpu::screen::ViewGeometry g{double(VIEW.x0 - o.x0), double(VIEW.y0 - o.y0), 2.0};
  o.context->wait_idle();  // the composite itself is not part of a frame
  for (auto _ : state) {
    if (!gpu::screen::show_view(o.context, screen, gpu::screen::GpuComposite{o.display, o.context}, 800, 500, g, {}))
      return state.SkipWithError("screen frame failed");
    o.context->wait_idle();
  }
}
BENCHMARK(BM_ScreenFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first view of a 24 MP photo's reduced copy (one opaque layer, about 2560 x 1707): its composite and the
// frame that shows it fitted in a 1600 x 1000 canvas, until the device is done. Each run takes a size the
// device has not had yet, as a first view does (no image to reuse, its memory fresh). First argument 1: the
// layer sent ahead (off the interface thread) and not timed. Second: 1 composites in one part of the whole
// copy, as the canvas does; 0 in parts of the view's own size.
void BM_ReducedFirstView(benchmark::State& state) {
  const bool sent_ahead = state.range(0) == 1;
  const BlendMode normal[] = {BlendMode::Normal};
  // The kernels of both ways compiled for their kinds of images first (parts of 2048 columns are as wide as a
  // power of two, their rows not).
  gpu::warm_up_views(gpu::first_view_warm_shapes(), true);
  gpu::warm_up_views({{768, 3, 256}}, false);
  static uint64_t run = 0;  // across repetitions too: every run a size of its own
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t w = 2560 + 2 * (run % 64) + 1, h = 1707 + 2 * (run / 64 % 64);
    ++run;
    const Document d = bench_doc::noise_document(w, h, 1, normal);
    gpu::Result<gpu::ContextRef> ctx = gpu::context();
    if (!ctx) return state.SkipWithError("no GPU context");
    if (sent_ahead && !gpu::upload_cache::upload_ahead(d)) return state.SkipWithError("upload ahead failed");
    (*ctx)->wait_idle();
    state.ResumeTiming();
    gpu::LayerTextureCache cache;
    cache.whole_part = state.range(1) == 1;
    gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, d, 0);
    if (!vc) return state.SkipWithError("view composite failed to begin");
    gpu::Result<std::optional<gpu::ViewOutput>> out = vc->run(cache, UINT64_MAX);
    if (!out || !*out) return state.SkipWithError("view composite failed");
    const gpu::ViewOutput& o = **out;
    const double step = std::max(double(w) / 1600.0, double(h) / 1000.0);
    const uint64_t sw = uint64_t(double(w) / step), sh = uint64_t(double(h) / step);
    gpu::screen::Screen screen;
    if (!gpu::screen::show_view_retry(screen, gpu::screen::GpuComposite{o.display, o.context}, sw, sh,
                                      gpu::screen::ViewGeometry{0.0, 0.0, step}, {}))
      return state.SkipWithError("screen frame failed");
    o.context->wait_idle();
  }
}
BENCHMARK(BM_ReducedFirstView)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The document composite after one untimed composite (kernels built, pools filled), full size and at the view
// size of 1600 x 1000, on the GPU and on the CPU on all cores.
const Document& sized(int64_t view) {
  static const Document full = make_document();
  static const Document small = make_document(1600, 1000);
  return view ? small : full;
}

void BM_DocumentCompositeGpuWarm(benchmark::State& state) {
  const Document& d = sized(state.range(0));
  if (!gpu::composite_on_gpu(d, 0, d.layers.size())) return state.SkipWithError("GPU composite failed");
  for (auto _ : state) {
    gpu::Result<DocumentComposite> r = gpu::composite_on_gpu(d, 0, d.layers.size());
    if (!r) return state.SkipWithError("GPU composite failed");
    benchmark::DoNotOptimize(r->image.tiles.data());
  }
}
BENCHMARK(BM_DocumentCompositeGpuWarm)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DocumentCompositeCpuWarm(benchmark::State& state) {
  const Document& d = sized(state.range(0));
  document::composite_tiles(d, 0, d.layers.size());
  for (auto _ : state) {
    std::optional<DocumentComposite> r = document::composite_tiles(d, 0, d.layers.size());
    benchmark::DoNotOptimize(r->image.tiles.data());
  }
}
BENCHMARK(BM_DocumentCompositeCpuWarm)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
