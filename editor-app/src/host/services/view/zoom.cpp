// The view service's zoom about a point or the canvas's centre, and the guides of the active tab.
#include "host/services/view/view.h"

#include <algorithm>
#include <memory>

#include "canvas/canvas_view.h"
#include "commands/app_commands.h"
#include "host/app.h"
#include "host/app_store.h"

// Zooms the view around a fixed point and counts or clears the active tab's guides. Stepped and
// actual-size zooms both pass through zoom_about_canvas_centre, which hands over to zoom_view_at
// when a tab is open. Canvas state is made on first use by state(), while active_tab() only looks
// it up and may return null.
CanvasState& View::state() {
  if (!canvas_state_) canvas_state_ = std::make_shared<CanvasState>();
  return *canvas_state_;
}

const CanvasTab* View::active_tab() const {
  const Documents& documents = app_.documents;
  if (!documents.active_tab || !canvas_state_) return nullptr;
  auto it = canvas_state_->tabs.find(documents.active_tab->id());
  return it == canvas_state_->tabs.end() ? nullptr : it->second.get();
}

void View::zoom_view_at(float zoom, float x, float y) {
  const Documents& documents = app_.documents;
  if (!documents.active_tab) return;
  const Document& d = documents.active_tab->session.document;
  const RectF canvas{canvas_rect_[0], canvas_rect_[1], canvas_rect_[2], canvas_rect_[3]};
  const ZoomPan v = zoom_about({zoom_, pan()}, canvas, d.width, d.height, pixels_per_point_, zoom, x, y);
  zoom_ = v.zoom;
  set_pan(v.pan.x, v.pan.y);
}

void View::zoom_about_canvas_centre(float zoom) {
  const std::array<float, 4> r = canvas_rect();
  // An inverted rectangle counts as unknown; 0, 0, 800, 600 passes and gives the centre 400, 300.
  const bool rect_known = r[0] <= r[2] && r[1] <= r[3];
  if (rect_known && app_.documents.active_tab && zoom_ > 0.0f) {
    // The image point under the canvas's centre stays there.
    zoom_view_at(zoom, (r[0] + r[2]) * 0.5f, (r[1] + r[3]) * 0.5f);
    return;
  }
  // With no point to hold still, only the zoom changes, kept within its limits; the pan stays.
  const auto [lo, hi] = zoom_limits(pixels_per_point_);
  zoom_ = std::clamp(zoom, lo, hi);
}

void View::zoom_step(bool in) {
  // The step is chosen in screen pixels: at 2 pixels per point, a zoom of 0.5 goes in as 1.0 and
  // the result is halved.
  zoom_about_canvas_centre(cmdrules::zoom_step(zoom_ * pixels_per_point_, in) / pixels_per_point_);
}

void View::zoom_actual_size() { zoom_about_canvas_centre(1.0f / pixels_per_point_); }

size_t View::guide_count() const {
  const CanvasTab* t = active_tab();
  return t ? t->guides.guides.size() : 0;
}

void View::clear_guides() {
  if (!app_.documents.active_tab) return;
  state().tab(app_.documents.active_tab->id()).guides.guides.clear();
}

