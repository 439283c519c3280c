// Read-backs of the canvas's composites for the tools.
#include "canvas/canvas_view.h"
#include "gpu/reduce.h"
#include "gpu/submit.h"

std::optional<RasterRgbaF32> read_back_composite(const ViewImage& image, uint64_t width, uint64_t height) {
  const gpu::ViewOutput& o = image.output;
  const gpu::SharedTexture& t = o.top;
  // At 100 % and closer the canvas composites only a window around the visible part: no source for the whole
  // document at a size, which the reduced view stands in for (see composite_rgb_at_size), and no failure.
  const bool whole = t && o.x0 == 0 && o.y0 == 0 && t->width == o.width && t->height == o.height;
  const uint64_t iw = t ? t->width : 0, ih = t ? t->height : 0;
  return read_back_cached(*image.cache, iw, ih, whole, width, height,
                          [&](uint64_t w, uint64_t h) -> gpu::Result<RasterRgbaF32> {
                            if (!o.context) return fail(gpu::GpuDevelopError::Unavailable);
                            gpu::GpuContext::DeviceGuard guard = o.context->device_guard();
                            gpu::ErrorScopes scopes(*o.context);
                            gpu::Result<RasterRgbaF32> r = gpu::reduce_for_tools(o.context, w, h, *t);
                            if (scopes.pop_and_log()) return fail(gpu::GpuDevelopError::Failed);
                            return r;
                          });
}

std::optional<RasterRgbaF32> composite_rgb_at_size(const CanvasTab& tab, uint64_t width, uint64_t height) {
  // While parts are still streaming in, the canvas composite is that window being filled.
  if (tab.canvas_composite && !tab.streamed) {
    if (auto r = read_back_composite(*tab.canvas_composite, width, height)) return r;
  }
  if (tab.reduced_view && !tab.reduced_view_stale && tab.reduced_view->output.top &&
      tab.reduced_view->output.top->width >= width && tab.reduced_view->output.top->height >= height)
    return read_back_composite(*tab.reduced_view, width, height);
  return std::nullopt;
}

std::vector<DocRect> visible_tiles_to_refine(const CanvasTab& tab) {
  std::vector<DocRect> out;
  if (!tab.streamed) return out;
  std::vector<DocRect> pending;
  for (const gpu::QueuedRect& q : tab.streamed->tiles.queued_rects()) pending.push_back({q.x0, q.y0, q.x1, q.y1});
  return overlapping(pending, tab.visible_rect);
}
