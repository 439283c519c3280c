#include "composite/view_warm_up.h"

#include <optional>

#include "base/core_log.h"
#include "composite/screen.h"
#include "composite/view_composite.h"
#include "document/document.h"
#include "gpu/texture.h"

namespace gpu {

namespace {

// The shown size and source of the presentation: a reduced copy and a canvas are rarely powers of two.
constexpr uint64_t SOURCE_SIDE = 3, SHOWN_WIDTH = 5, SHOWN_HEIGHT = 3;

bool warm_composite(const WarmShape& s) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(s.width, s.height, Rgba16{0, 0, 0, 65535}),
                                        "warm-up");
  LayerTextureCache cache;
  if (s.part_size)
    cache.part_size = s.part_size;
  else
    cache.whole_part = true;
  Result<ViewComposite> vc = ViewComposite::begin(cache, d, 0);
  if (!vc) return false;
  Result<std::optional<ViewOutput>> out = vc->run(cache, UINT64_MAX);
  return out && *out;
}

bool warm_present() {
  Result<ContextRef> got = context();
  if (!got) return false;
  ContextRef ctx = *got;
  SharedTexture source;
  {
    GpuContext::DeviceGuard guard = ctx->device_guard();
    source = std::make_shared<GpuTexture>(
        GpuTexture::create(ctx->device, SOURCE_SIDE, SOURCE_SIDE, TextureFormat::Rgba32Float));
    if (!source->valid()) return false;
    // Defined texels, though nothing reads the frame.
    const std::vector<float> zeros(SOURCE_SIDE * SOURCE_SIDE * 4, 0.0f);
    ctx->device->write_image(source->texture, 0, 0, SOURCE_SIDE, SOURCE_SIDE, zeros.data(),
                             uint32_t(SOURCE_SIDE * 16));
  }
  // Fitted, as a first view shows; then at 100 %, where a pan takes a kernel of its own.
  bool ok = true;
  for (const double step : {double(SOURCE_SIDE) / double(SHOWN_WIDTH), 1.0}) {
    screen::Screen shown;
    const screen::ViewGeometry at{0.0, 0.0, step};
    ok = bool(screen::show_view_retry(shown, screen::GpuComposite{source, ctx}, SHOWN_WIDTH, SHOWN_HEIGHT, at,
                                      screen::ShowOptions{})) &&
         ok;
  }
  return ok;
}

}  // namespace

const std::vector<WarmShape>& first_view_warm_shapes() {
  // A photo's reduced copy (2560 x 1707, or 1707 x 2560, neither side a power of two) composites in one part of
  // its own size, of the same kinds as a 767 x 3 layer in one part. (The full resolution that follows
  // composites parts of other kinds, compiled when it runs: a software device compiling them here would hold
  // the first view, which waits for the device's queue to pass all of it.)
  static const std::vector<WarmShape> shapes = {{767, 3, 0}};
  return shapes;
}

bool warm_up_views(const std::vector<WarmShape>& shapes, bool present) {
  bool ok = true;
  for (const WarmShape& s : shapes) ok = warm_composite(s) && ok;
  if (present) ok = warm_present() && ok;
  if (!ok) core_log("GPU: a view warm-up did not run whole");
  return ok;
}

}  // namespace gpu
