#pragma once
// The canvas's view of the active tab: the zoom (screen pixels per image pixel), the pan (interface points from
// the centred position), the canvas's area of this frame, a fit asked for and the image point under the pointer.
// The App owns it; features reach it through `Context::view()`.
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "kit/view_mapping.h"

class ViewService {
 public:
  float zoom() const { return zoom_; }
  void set_zoom(float zoom) { zoom_ = zoom; }
  Vec2f pan() const { return {pan_[0], pan_[1]}; }
  void set_pan(float x, float y) {
    pan_[0] = x;
    pan_[1] = y;
  }
  void pan_by(float dx, float dy) {
    pan_[0] += dx;
    pan_[1] += dy;
  }
  float pixels_per_point() const { return pixels_per_point_; }
  // The canvas's area of this frame (x0, y0, x1, y1), which the zoom commands centre on; empty until the canvas
  // was drawn once.
  void set_canvas_rect(float x0, float y0, float x1, float y1) {
    canvas_rect_[0] = x0, canvas_rect_[1] = y0, canvas_rect_[2] = x1, canvas_rect_[3] = y1;
  }
  std::array<float, 4> canvas_rect() const {
    return {canvas_rect_[0], canvas_rect_[1], canvas_rect_[2], canvas_rect_[3]};
  }
  // A fit of the view to the canvas, done by the canvas's next frame; taking the request clears it.
  void request_fit() { fit_requested_ = true; }
  bool take_fit_request() { return std::exchange(fit_requested_, false); }
  // The image point under the pointer, for the tools and the status of this frame.
  void set_hover_image_pos(std::optional<std::pair<float, float>> pos) { hover_image_pos_ = pos; }
  const std::optional<std::pair<float, float>>& hover_image_pos() const { return hover_image_pos_; }

 private:
  // The App's frame code names these directly, through its references of the same names.
  friend class App;
  float zoom_ = 1.0f;
  float pan_[2] = {0, 0};
  float canvas_rect_[4] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  float pixels_per_point_ = 1.0f;
  bool fit_requested_ = true;
  std::optional<std::pair<float, float>> hover_image_pos_;
};
