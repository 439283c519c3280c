// The image the selection tools work on.
#include "host/tool_images.h"

#include <algorithm>
#include <variant>

#include "canvas/canvas_view.h"
#include "composite/gpu_composite.h"
#include "document/mode_convert.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/view/view_service.h"
#include "raster/resample.h"

// Tries the canvas's composite first and composites the document itself when there is no canvas
// state, no entry for this document or no image read back.
std::optional<RasterRgbaF32> tool_composite(const feature::Context& cx, uint64_t w, uint64_t h) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return std::nullopt;
  // A size of 0 is raised to 1, so both paths are asked for at least one pixel.
  w = std::max<uint64_t>(w, 1);
  h = std::max<uint64_t>(h, 1);
  if (const std::shared_ptr<CanvasState>& st = cx.view().canvas_state()) {
    auto it = st->tabs.find(od->id());
    if (it != st->tabs.end())
      if (std::optional<RasterRgbaF32> r = composite_rgb_at_size(*it->second, w, h)) return r;
  }
  const Document& d = od->session.document;
  // Gray, Lab and CMYK composites are turned into RGB of the document's space, as the view shows them.
  struct NoComposite {};
  auto rgb = mode::composite_as_rgb(d, [](const Document& doc) -> std::variant<mode::Composite, NoComposite> {
    std::optional<DocumentComposite> c = gpu::composite_or_cpu(doc, 0, doc.layers.size());
    if (!c) return NoComposite{};
    return mode::Composite{std::move(c->image), std::move(c->k)};
  });
  // Any alternative but the first means that no image could be made.
  if (rgb.index() != 0) return std::nullopt;
  RasterRgbaF32& image = std::get<0>(rgb);
  // The image may differ from the size asked for, so it is resampled unless both sides match; the
  // move avoids copying the pixels out of the variant.
  if (image.width == w && image.height == h) return std::move(image);
  return resampled_rgba_f32(image, w, h);
}
