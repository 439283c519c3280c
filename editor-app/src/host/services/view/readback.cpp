// What the side column reads back of the view: the generation of the active document's view composite, whether
// its first view shows, its pixels reduced to a size, the histogram counted on the GPU and the colours of a
// rectangle as the view shows them.
#include <algorithm>

#include "canvas/canvas_view.h"
#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "gpu/histogram.h"
#include "gpu/reduce.h"
#include "gpu/submit.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/services/view/view.h"

namespace {

// The K plane of a CMYK view composite reduced to exactly w x h (the colour read-back's size), from the image
// the colour came from: none for other modes or when it cannot be read.
std::optional<RasterRgbaF32> composite_k_at_size(const CanvasTab& tab, uint64_t w, uint64_t h) {
  const auto reduce_k = [&](const ViewImage& image) -> std::optional<RasterRgbaF32> {
    const gpu::ViewOutput& o = image.output;
    if (!o.top_k || !o.context || o.top_k->width < w || o.top_k->height < h) return std::nullopt;
    if (o.x0 != 0 || o.y0 != 0 || o.top_k->width != o.width || o.top_k->height != o.height) return std::nullopt;
    gpu::GpuContext::DeviceGuard guard = o.context->device_guard();
    gpu::ErrorScopes scopes(*o.context);
    gpu::Result<RasterRgbaF32> r = gpu::reduce_for_tools(o.context, w, h, *o.top_k);
    if (scopes.pop_and_log() || !r) return std::nullopt;
    return std::move(*r);
  };
  if (tab.canvas_composite)
    if (auto k = reduce_k(*tab.canvas_composite)) return k;
  if (tab.reduced_view && !tab.reduced_view_stale) return reduce_k(*tab.reduced_view);
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> View::view_generation() {
  const CanvasTab* t = active_tab();
  if (!t || (!t->canvas_composite && !t->reduced_view)) return std::nullopt;
  // A first view from the reduced copy is followed by the full resolution two frames later: reading it back for
  // the panels would hold up the frame that first shows the photo.
  if (t->full_view_owed) return std::nullopt;
  // Either composite changing changes the sum.
  return t->canvas_generation * 2 + t->reduced_generation * 3 + (t->canvas_composite ? 1 : 0);
}

bool View::first_view_showing() {
  const CanvasTab* t = active_tab();
  return t && (t->full_view_owed || t->first_view_cpu_wanted);
}

std::optional<feature::ViewPixels> View::view_pixels(uint64_t w, uint64_t h) {
  const CanvasTab* t = active_tab();
  if (!t || w == 0 || h == 0) return std::nullopt;
  std::optional<RasterRgbaF32> r = composite_rgb_at_size(*t, w, h);
  if (!r) return std::nullopt;
  feature::ViewPixels out;
  out.width = r->width;
  out.height = r->height;
  out.rgba.resize(static_cast<size_t>(r->width * r->height * 4));
  std::vector<RgbaF32> row(static_cast<size_t>(r->width));
  for (uint64_t y = 0; y < r->height; ++y) {
    r->read_row(y, row.data());
    float* dst = out.rgba.data() + y * r->width * 4;
    for (uint64_t x = 0; x < r->width; ++x) {
      dst[x * 4 + 0] = row[x].r;
      dst[x * 4 + 1] = row[x].g;
      dst[x * 4 + 2] = row[x].b;
      dst[x * 4 + 3] = row[x].a;
    }
  }
  if (std::optional<RasterRgbaF32> k = composite_k_at_size(*t, out.width, out.height)) {
    out.k.resize(static_cast<size_t>(out.width * out.height));
    for (uint64_t y = 0; y < out.height; ++y) {
      k->read_row(y, row.data());
      for (uint64_t x = 0; x < out.width; ++x) out.k[y * out.width + x] = row[x].r;
    }
  }
  return out;
}

std::shared_ptr<gpu::HistogramReadback> View::start_view_histogram(bool pointer_held) {
  const CanvasTab* t = active_tab();
  if (!t || !t->canvas_composite) return nullptr;
  const gpu::ViewOutput& o = t->canvas_composite->output;
  const gpu::SharedTexture& tex = o.top;
  // Only a composite of the whole document counts: a window onto part of it would give the part's histogram.
  if (!tex || !o.context || o.x0 != 0 || o.y0 != 0 || tex->width != o.width || tex->height != o.height)
    return nullptr;
  auto got = gpu::context();
  // A texture made on another (lost) device cannot be read on this one.
  if (!got || *got != o.context) return nullptr;
  const gpu::ContextRef& ctx = *got;
  auto guard = ctx->device_guard();
  gpu::ErrorScopes scopes(*ctx);
  auto started = gpu::start_histogram(ctx, *tex, gpu::histogram_step(tex->width, tex->height, pointer_held));
  if (scopes.pop_and_log() || !started) return nullptr;
  return std::make_shared<gpu::HistogramReadback>(std::move(*started));
}

std::optional<std::vector<std::array<float, 3>>> View::view_colours(uint64_t x0, uint64_t y0, uint64_t x1,
                                                                 uint64_t y1) {
  if (!app_.documents.active_tab) return std::nullopt;
  const Document& d = app_.documents.active_tab->session.document;
  x1 = std::min(x1, d.width);
  y1 = std::min(y1, d.height);
  if (x0 >= x1 || y0 >= y1) return std::vector<std::array<float, 3>>{};
  const PixelRect region{x0, y0, x1, y1};
  const std::optional<RasterRgbaF32> composite = gpu::pick_compositor()(d, d.layers.size(), region);
  if (!composite) return std::nullopt;
  std::vector<std::array<float, 3>> out;
  std::vector<RgbaF32> row(static_cast<size_t>(composite->width));
  for (uint64_t y = y0; y < y1; ++y) {
    composite->read_row(y, row.data());
    for (uint64_t x = x0; x < x1; ++x) {
      const RgbaF32& p = row[x];
      out.push_back(mode::document_to_display(Vec3{p.r, p.g, p.b}, std::nullopt, d.mode, d.space));
    }
  }
  return out;
}

