// The free transform's apply against libvips in one process: the photo-like 6000 x 4000 16-bit RGBA layer,
// wholly lifted, turned 10 degrees and scaled to 0.9 about its centre, rendered over a transparent base
// (render_transformed_layer, which takes 2 x 2 bilinear samples a pixel when shrinking), against vips_similarity
// with bilinear interpolation written to memory (its output is the turned picture's bounding box, about 11 %
// more pixels than the layer). The two sides run alternately; the medians are reported with ratio = ours / vips
// (counter ref_ms is vips).
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <vector>

#include "alternating.h"
#include "photo_like.h"
#include "transform/layer_render.h"

namespace {

using namespace bench_photo_like;

void ours() {
  static const RasterRgba16 base = RasterRgba16::filled_rgba16(W, H, Rgba16{});
  transform::TransformRenderInput in;
  in.lifted = image16();
  in.base = base;
  in.bounds = {0, 0, W, H};
  in.params.pivot_x = W / 2.0f, in.params.pivot_y = H / 2.0f;
  in.params.scale_x = in.params.scale_y = 0.9f;
  in.params.angle = 10.0f * 3.14159265f / 180.0f;
  benchmark::DoNotOptimize(transform::render_transformed_layer(std::move(in)));
}

bool vips() {
  const std::vector<Rgba16>& px = image16_flat();
  VipsImage* in = vips_image_new_from_memory(px.data(), px.size() * sizeof(Rgba16), int(W), int(H), 4,
                                             VIPS_FORMAT_USHORT);
  if (!in) return false;
  VipsImage* out = nullptr;
  const int rc = vips_similarity(in, &out, "scale", 0.9, "angle", 10.0, "interpolate",
                                 vips_interpolate_bilinear_static(), nullptr);
  g_object_unref(in);
  if (rc || !out) return false;
  size_t size = 0;
  void* bytes = vips_image_write_to_memory(out, &size);
  g_object_unref(out);
  g_free(bytes);
  return bytes != nullptr;
}

void BM_TransformApply(benchmark::State& state) {
  static const bool ready = [] {
    if (VIPS_INIT("bench_transform")) return false;
    vips_cache_set_max(0);
    return true;
  }();
  if (!ready) {
    state.SkipWithError("vips did not start");
    return;
  }
  (void)image16();
  (void)image16_flat();
  bench_alternating::compare(state, ours, vips, [] { return vips_error_buffer(); });
}

}  // namespace

BENCHMARK(BM_TransformApply)
    ->Name("transform/apply_6000x4000_10deg_0.9_vs_vips_similarity")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
