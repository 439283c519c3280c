#pragma once
// The canvas's view of the active tab: the zoom (screen pixels per image pixel), the pan (interface points from
// the centred position), the canvas's area of this frame, a fit asked for and the image point under the pointer.
// The App owns it; features reach it through `Context::view()`, the App's own frame code through its methods.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kit/view_mapping.h"

class App;
struct CanvasState;
namespace gpu {
class HistogramReadback;
}

namespace feature {

// Pixels read back from the view: width x height, four floats each.
struct ViewPixels {
  uint64_t width = 0, height = 0;
  std::vector<float> rgba;
  std::vector<float> k{};  // CMYK views: the black plane, one float a pixel; empty when the view has none
};

class ViewService {
 public:
  explicit ViewService(App& app) : app_(app) {}
  ViewService(const ViewService&) = delete;
  ViewService& operator=(const ViewService&) = delete;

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
  // Screen pixels per interface point, as the window gives it each frame.
  float pixels_per_point() const { return pixels_per_point_; }
  void set_pixels_per_point(float ppp) { pixels_per_point_ = ppp; }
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
  bool fit_requested() const { return fit_requested_; }
  bool take_fit_request() { return std::exchange(fit_requested_, false); }
  // The image point under the pointer, for the tools and the status of this frame.
  void set_hover_image_pos(std::optional<std::pair<float, float>> pos) { hover_image_pos_ = pos; }
  const std::optional<std::pair<float, float>>& hover_image_pos() const { return hover_image_pos_; }

  // What reads the active document's view (implemented in host/context_view.cpp and context_panels.cpp).
  void zoom_step(bool in);
  void zoom_actual_size();
  // Sets the zoom keeping the image point under the screen point (x, y) of the active document in place.
  void zoom_view_at(float zoom, float x, float y);
  // The canvas's own state between frames, kept by the App; empty until the canvas makes it.
  std::shared_ptr<CanvasState>& canvas_state();
  // Whether the document's view is still being composited (begun, streaming or waiting to begin).
  bool in_progress(uint64_t document_id) const;
  // A number that changes whenever the active document's view composite changes; none without a composite.
  std::optional<uint64_t> view_generation();
  // The canvas shows the active document's first view (from its reduced copy, on the GPU or made on the
  // processors this frame) and its full resolution is still to come: what the side column makes of the document
  // may wait a frame or two, the photo showing first.
  bool first_view_showing();
  // The active document's view composite reduced to at most w x h (four floats a pixel, the document's
  // encoding, rows top first); none while no composite can be read back.
  std::optional<ViewPixels> view_pixels(uint64_t w, uint64_t h);
  // Starts counting the histogram of the active document's full-resolution view composite on the GPU (every
  // 4th pixel, fewer while a pointer button is held); none when no composite of the whole document is held on
  // the shared device or the GPU reports an error (logged).
  std::shared_ptr<gpu::HistogramReadback> start_view_histogram(bool pointer_held);
  // The colours the view shows in the document rectangle [x0, x1) x [y0, y1), as display sRGB (gamma
  // encoded), rows top first; none when the composite cannot be made.
  std::optional<std::vector<std::array<float, 3>>> view_colours(uint64_t x0, uint64_t y0, uint64_t x1,
                                                                uint64_t y1);

 private:
  App& app_;
  float zoom_ = 1.0f;
  float pan_[2] = {0, 0};
  float canvas_rect_[4] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  float pixels_per_point_ = 1.0f;
  bool fit_requested_ = true;
  std::optional<std::pair<float, float>> hover_image_pos_;
};

}  // namespace feature
