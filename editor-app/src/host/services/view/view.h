#pragma once
// The view service: the canvas's view of the active tab. It keeps the zoom, the pan, the canvas's area, the fit
// asked for, the image point under the pointer and the canvas's own state between frames (the GPU composites of
// each tab, its comparison and guides); and the code that zooms, brings the GPU view of the active document up
// to date each frame (the view step) and schedules the before/after comparison. The App owns it; features reach
// it through `Context::view()`, as feature::ViewService.
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "host/services/view/view_service.h"

class App;
class WindowContext;

class View final : public feature::ViewService {
 public:
  explicit View(App& app) : app_(app) {}
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // ---- The frame's steps.
  void view_step(WindowContext& window) override;
  // The comparison scheduling of the frame logic, for the active tab.
  void schedule_compare(WindowContext& window);
  // Sets the zoom the commands step from and to, limited as the canvas limits it, about the canvas's centre.
  void zoom_about_canvas_centre(float zoom);

  // ---- What the features ask (feature::ViewService).
  float zoom() const override { return zoom_; }
  void set_zoom(float zoom) override { zoom_ = zoom; }
  Vec2f pan() const override { return {pan_[0], pan_[1]}; }
  void set_pan(float x, float y) override {
    pan_[0] = x;
    pan_[1] = y;
  }
  void pan_by(float dx, float dy) override {
    pan_[0] += dx;
    pan_[1] += dy;
  }
  float pixels_per_point() const override { return pixels_per_point_; }
  void set_pixels_per_point(float ppp) override { pixels_per_point_ = ppp; }
  void set_canvas_rect(float x0, float y0, float x1, float y1) override {
    canvas_rect_[0] = x0, canvas_rect_[1] = y0, canvas_rect_[2] = x1, canvas_rect_[3] = y1;
  }
  std::array<float, 4> canvas_rect() const override {
    return {canvas_rect_[0], canvas_rect_[1], canvas_rect_[2], canvas_rect_[3]};
  }
  void request_fit() override { fit_requested_ = true; }
  bool fit_requested() const override { return fit_requested_; }
  bool take_fit_request() override { return std::exchange(fit_requested_, false); }
  void set_hover_image_pos(std::optional<std::pair<float, float>> pos) override { hover_image_pos_ = pos; }
  const std::optional<std::pair<float, float>>& hover_image_pos() const override { return hover_image_pos_; }

  void zoom_step(bool in) override;
  void zoom_actual_size() override;
  void zoom_view_at(float zoom, float x, float y) override;
  std::shared_ptr<CanvasState>& canvas_state() override { return canvas_state_; }
  bool in_progress(uint64_t document_id) const override;
  size_t guide_count() const override;
  void clear_guides() override;
  void toggle_compare(Command c) override;
  std::optional<uint64_t> view_generation() override;
  bool first_view_showing() override;
  std::optional<feature::ViewPixels> view_pixels(uint64_t w, uint64_t h) override;
  std::shared_ptr<gpu::HistogramReadback> start_view_histogram(bool pointer_held) override;
  std::optional<std::vector<std::array<float, 3>>> view_colours(uint64_t x0, uint64_t y0, uint64_t x1,
                                                                uint64_t y1) override;

 private:
  // The canvas's state, made when first needed; the active tab's part of it, none until the canvas made it.
  CanvasState& state();
  const struct CanvasTab* active_tab() const;
  App& app_;
  float zoom_ = 1.0f;
  float pan_[2] = {0, 0};
  float canvas_rect_[4] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  float pixels_per_point_ = 1.0f;
  bool fit_requested_ = true;
  std::optional<std::pair<float, float>> hover_image_pos_;
  std::shared_ptr<CanvasState> canvas_state_;
  // When this frame's view step began: the full and the reduced composite, and a begin of either, share one
  // frame's share between them (each taking a share of its own made frames of 100 ms and more).
  std::chrono::steady_clock::time_point frame_start_;
};
