#pragma once
// The canvas's view of the active tab, as the frame's context offers it (`Context::view()`): the zoom (screen
// pixels per image pixel), the pan (interface points from the centred position), the canvas's area of this frame,
// a fit asked for, the image point under the pointer, and what reads the view's composites. The view service
// (view.h) is what answers; a feature sees only this face of it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kit/commands.h"
#include "kit/view_mapping.h"

class WindowContext;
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
  virtual ~ViewService() = default;

  // The view step of the frame's drawing: brings the GPU view of the active document up to date.
  virtual void view_step(WindowContext& window) = 0;
  virtual float zoom() const = 0;
  virtual void set_zoom(float zoom) = 0;
  virtual Vec2f pan() const = 0;
  virtual void set_pan(float x, float y) = 0;
  virtual void pan_by(float dx, float dy) = 0;
  // Screen pixels per interface point, as the window gives it each frame.
  virtual float pixels_per_point() const = 0;
  virtual void set_pixels_per_point(float ppp) = 0;
  // The canvas's area of this frame (x0, y0, x1, y1), which the zoom commands centre on; empty until the canvas
  // was drawn once.
  virtual void set_canvas_rect(float x0, float y0, float x1, float y1) = 0;
  virtual std::array<float, 4> canvas_rect() const = 0;
  // A fit of the view to the canvas, done by the canvas's next frame; taking the request clears it.
  virtual void request_fit() = 0;
  virtual bool fit_requested() const = 0;
  virtual bool take_fit_request() = 0;
  // The image point under the pointer, for the tools and the status of this frame.
  virtual void set_hover_image_pos(std::optional<std::pair<float, float>> pos) = 0;
  virtual const std::optional<std::pair<float, float>>& hover_image_pos() const = 0;

  // The zoom commands: a step in or out, and 100 % (one image pixel a screen pixel), about the canvas's centre.
  virtual void zoom_step(bool in) = 0;
  virtual void zoom_actual_size() = 0;
  // Sets the zoom keeping the image point under the screen point (x, y) of the active document in place.
  virtual void zoom_view_at(float zoom, float x, float y) = 0;
  // The canvas's own state between frames; empty until the canvas makes it.
  virtual std::shared_ptr<CanvasState>& canvas_state() = 0;
  // Whether the document's view is still being composited (begun, streaming or waiting to begin).
  virtual bool in_progress(uint64_t document_id) const = 0;
  // The guides of the active tab: how many, and all of them removed.
  virtual size_t guide_count() const = 0;
  virtual void clear_guides() = 0;
  // The before/after commands on the active tab: "cmd.compare.before" turns Before on or off, "cmd.compare.split"
  // Split; the command rows and the canvas's switches both come here.
  virtual void toggle_compare(Command c) = 0;
  // A number that changes whenever the active document's view composite changes; none without a composite.
  virtual std::optional<uint64_t> view_generation() = 0;
  // The canvas shows the active document's first view (from its reduced copy, on the GPU or made on the
  // processors this frame) and its full resolution is still to come: what the side column makes of the document
  // may wait a frame or two, the photo showing first.
  virtual bool first_view_showing() = 0;
  // The active document's view composite reduced to at most w x h (four floats a pixel, the document's
  // encoding, rows top first); none while no composite can be read back.
  virtual std::optional<ViewPixels> view_pixels(uint64_t w, uint64_t h) = 0;
  // Starts counting the histogram of the active document's full-resolution view composite on the GPU (every
  // 4th pixel, fewer while a pointer button is held); none when no composite of the whole document is held on
  // the shared device or the GPU reports an error (logged).
  virtual std::shared_ptr<gpu::HistogramReadback> start_view_histogram(bool pointer_held) = 0;
  // The colours the view shows in the document rectangle [x0, x1) x [y0, y1), as display sRGB (gamma
  // encoded), rows top first; none when the composite cannot be made.
  virtual std::optional<std::vector<std::array<float, 3>>> view_colours(uint64_t x0, uint64_t y0, uint64_t x1,
                                                                        uint64_t y1) = 0;
};

}  // namespace feature
