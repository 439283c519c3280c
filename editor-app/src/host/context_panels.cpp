// What the side column's sections read of the view and mark on the App through the frame's context.
#include "canvas/canvas_view.h"
#include "commands/channel_commands.h"
#include "gpu/histogram.h"
#include "gpu/submit.h"
#include "host/app.h"
#include "host/feature.h"

namespace feature {

namespace {

const CanvasTab* active_canvas_tab(const App& app) {
  if (!app.active_tab || !app.canvas_state) return nullptr;
  auto it = app.canvas_state->tabs.find(app.active_tab->id());
  return it == app.canvas_state->tabs.end() ? nullptr : it->second.get();
}

}  // namespace

std::optional<uint64_t> Context::view_generation() const {
  const CanvasTab* t = active_canvas_tab(app_);
  if (!t || (!t->canvas_composite && !t->reduced_view)) return std::nullopt;
  // Either composite changing changes the sum.
  return t->canvas_generation * 2 + t->reduced_generation * 3 + (t->canvas_composite ? 1 : 0);
}

std::optional<ViewPixels> Context::view_pixels(uint64_t w, uint64_t h) const {
  const CanvasTab* t = active_canvas_tab(app_);
  if (!t || w == 0 || h == 0) return std::nullopt;
  std::optional<RasterRgbaF32> r = composite_rgb_at_size(*t, w, h);
  if (!r) return std::nullopt;
  ViewPixels out;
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
  return out;
}

std::shared_ptr<gpu::HistogramReadback> Context::start_view_histogram(bool pointer_held) const {
  const CanvasTab* t = active_canvas_tab(app_);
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

bool Context::begin_gesture_step() const { return !std::exchange(app_.gesture_step_pushed, true); }

void Context::document_view_changed() const {
  if (!app_.active_tab) return;
  app_.active_tab->session.view_changed = true;
  app_.active_tab->view_dirty[0] = app_.active_tab->view_dirty[1] = true;
}

void Context::load_channel_as_selection(uint8_t kind, uint8_t index, bool add, bool subtract) const {
  ::load_channel_as_selection(const_cast<Context&>(*this), ChannelView{static_cast<ChannelView::Kind>(kind), index},
                              add, subtract);
}

}  // namespace feature
