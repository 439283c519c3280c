#pragma once
// Content-aware fill open on a tab: the hole and the picture it was opened on (at the reduced copy's size), the
// sampling strokes painted on the canvas, the sampling area they make, the live preview worked out on the thread
// "content-aware fill preview", and the window with its choices. Apply and Cancel are the fill's commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/content_fill/fill_preview.h"
#include "host/canvas_input.h"
#include "host/dialogs.h"
#include "parts/preview_request.h"
#include "parts/preview_texture.h"
#include "host/feature.h"
#include "host/tab_mode.h"

class FillSession final : public feature::TabSession {
 public:
  // hole: the reduced copy's selection coverage; composite: the reduced copy over all its layers; scale: the
  // reduced copy's scale of the document.
  FillSession(RasterU16 hole, RasterRgbaF32 composite, float scale, Mode mode, Space space);

  TabMode mode() const override { return TabMode::ContentFill; }
  std::string_view modal_id() const override { return {}; }
  bool allows(Command c) const override { return mode_allows(mode(), c); }
  // Undo takes back the last sampling stroke, never a step of the document.
  bool takes_undo() const override { return true; }
  void undo_step(feature::Context&) override;
  bool draw(feature::Context& cx) override;
  bool canvas_input(feature::Context& cx, const CanvasInput& in) override;
  void canvas_overlay(feature::Context& cx, const CanvasInput& view) override;

  // The frame's step: the sampling area made again after a stroke change, the worker's answer taken, and a new
  // request started when the inputs moved on and no stroke or button is in progress.
  void tick(feature::Context& cx);
  // Reset: every stroke removed; the area goes back to the automatic band.
  void reset();

  // What Apply, the canvas and the tests read.
  const std::vector<fill::SamplingStroke>& strokes() const { return strokes_; }
  const std::optional<fill::SamplingStroke>& stroke_in_progress() const { return in_progress_; }
  uint64_t counter() const { return counter_; }
  const RasterU16& area() const { return area_; }
  const RasterU16& hole() const { return hole_; }
  std::optional<uint8_t> status() const { return status_; }
  bool request_in_flight() const { return request_.in_flight(); }
  // The last preview picture (8-bit display RGBA at the reduced copy's size) and what it answered for.
  const std::vector<uint8_t>& preview() const { return preview_; }
  const std::optional<fillui::Inputs>& preview_inputs() const { return preview_inputs_; }
  uint64_t area_builds() const { return area_builds_; }

 private:
  using Request = preview::Request<fillui::Inputs, fillui::PreviewAnswer>;
  void finish_stroke();

  RasterU16 hole_;
  RasterRgbaF32 composite_;
  float scale_ = 1.0f;
  Mode mode_;
  Space space_;
  std::vector<fill::SamplingStroke> strokes_;
  std::optional<fill::SamplingStroke> in_progress_;
  uint64_t counter_ = 0;
  std::optional<uint64_t> area_counter_;
  RasterU16 area_;
  uint64_t area_builds_ = 0;
  Request request_;
  std::optional<fillui::Inputs> served_;
  std::optional<uint8_t> status_;
  std::vector<uint8_t> preview_;
  std::optional<fillui::Inputs> preview_inputs_;
  std::optional<fillui::Inputs> preview_uploaded_;
  std::optional<uint64_t> area_uploaded_;
  PreviewTexture preview_texture_{TextureFilter::Linear};
  PreviewTexture area_texture_{TextureFilter::Nearest};
};
