// View composites of a 6000 x 4000 document of 20 Rgba16 layers in mixed blend modes: the first composite of a
// 1600 x 1000 view (every layer uploaded), a recomposite after an edit of one tile of the top layer, and the
// screen frame of that view at 50 %.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "composite/gpu_composite.h"
#include "composite/screen.h"
#include "composite/view_composite.h"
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
