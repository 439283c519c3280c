/*
 * Turns a click or a drag on the canvas into the main colour. The gesture maps the pointer to an
 * image point; eyedropper_sample rejects points outside the document, composites all layers at
 * that pixel and converts the result for display. It writes straight into the tools service's
 * colour, which the options bar reads for its swatch, so nothing is kept here between frames.
 */
#include "features/eyedropper/eyedropper_tool.h"

#include <algorithm>
#include <optional>

#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "document/composite_cpu.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "host/services/documents/document_ops.h"

namespace {

// The composite of the pixel: on the GPU over the tile it lies in; where the GPU fails, the CPU composite.
std::optional<DocumentComposite> composite_at(const Document& d, uint64_t x, uint64_t y) {
  const size_t n = d.layers.size();
  if (gpu::Result<DocumentComposite> g = gpu::composite_on_gpu(d, 0, n, true, PixelRect{x, y, x + 1, y + 1}))
    return std::move(*g);
  return document::composite_tiles(d, 0, n);
}

}  // namespace

void eyedropper_sample(feature::Context& cx, float x, float y) {
  const OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  const Document& d = od->session.document;
  // Written so that a NaN fails every test.
  if (!(x >= 0.0f) || !(y >= 0.0f) || !(x < static_cast<float>(d.width)) || !(y < static_cast<float>(d.height)))
    return;
  // The cast drops the fraction, so 10.7 falls in pixel 10. The tests above passed, so neither
  // side is zero and the subtraction cannot wrap.
  const uint64_t px = std::min(static_cast<uint64_t>(x), d.width - 1);
  const uint64_t py = std::min(static_cast<uint64_t>(y), d.height - 1);
  const std::optional<DocumentComposite> c = composite_at(d, px, py);
  if (!c || px >= c->image.width || py >= c->image.height) return;
  const RgbaF32 p = c->image.pixel_at(px, py);
  std::optional<float> k;
  // The black plane counts only in CMYK mode; otherwise k stays empty and the conversion gets the
  // three channels alone.
  if (d.mode == Mode::Cmyk && c->k && px < c->k->width && py < c->k->height) k = c->k->pixel_at(px, py).r;
  const Vec3 shown = mode::document_to_display({p.r, p.g, p.b}, k, d.mode, d.space);
  float* main = cx.tools().main_colour();
  // The main colour is what the swatches and the pickers show: sRGB within 0..1.
  for (size_t i = 0; i < 3; ++i) main[i] = std::clamp(shown[i], 0.0f, 1.0f);
}

void install_eyedropper_tool(feature::Registry& registry) {
  registry.add_tool({.id = ToolId::Eyedropper, .command = Command::ToolEyedropper, .name = "Eyedropper",
                     .label_key = "tool.eyedropper", .tip_key = "tool.eyedropper.tip",
                     .group = feature::ToolGroup::Paint, .place = 80, .options = eyedropper_group});

  feature::GestureRow r{ToolId::Eyedropper};
  r.frame = [](feature::Context& cx, const CanvasInput& in) {
    // A press that turns into a drag samples from its first frame. Without an image point under
    // the pointer the colour stays.
    if (!(in.clicked || in.drag_started || in.dragged)) return;
    if (const std::optional<Vec2f> p = in.to_image(in.pointer)) eyedropper_sample(cx, p->x, p->y);
  };
  registry.add_gesture(std::move(r));
}
