// What the tools' gestures ask of the application: the selection commit and the image they work on.
#include <algorithm>

#include "canvas/canvas_view.h"
#include "composite/gpu_composite.h"
#include "host/app.h"
#include "host/feature.h"
#include "host/tool_images.h"
#include "raster/resample.h"
#include "selection/shape.h"

namespace feature {

void Context::commit_selection_shape(Shape shape, SelMode mode) const {
  if (!app_.active_tab) return;
  const std::optional<Shape>& current = app_.active_tab->session.selection;
  SelectionCommit c = commit_shape(current, std::move(shape), mode);
  if (c.changes) app_.replace_selection(std::move(c.selection));
}

}  // namespace feature

std::optional<RasterRgbaF32> tool_composite(const feature::Context& cx, uint64_t w, uint64_t h) {
  OpenDocument* od = cx.active_document();
  if (!od) return std::nullopt;
  // A zero side becomes 1, so a request for 0 by 50 gives a 1 by 50 image.
  w = std::max<uint64_t>(w, 1);
  h = std::max<uint64_t>(h, 1);
  // The canvas's own composite for this tab is tried first. Without canvas state, an entry for the
  // tab or a result from it, the whole layer stack is composited below and then brought to the
  // asked size.
  if (const std::shared_ptr<CanvasState>& st = cx.canvas_state()) {
    auto it = st->tabs.find(od->id());
    if (it != st->tabs.end())
      if (std::optional<RasterRgbaF32> r = composite_rgb_at_size(*it->second, w, h)) return r;
  }
  const Document& d = od->session.document;
  std::optional<DocumentComposite> c = gpu::composite_or_cpu(d, 0, d.layers.size());
  if (!c) return std::nullopt;
  // An image that already has the asked size is moved out without a resampling pass.
  if (c->image.width == w && c->image.height == h) return std::move(c->image);
  return resampled_rgba_f32(c->image, w, h);
}
