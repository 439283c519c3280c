#pragma once
// Refine Edge open on a tab: the image and selection it works from (at the reduced copy's size), the strokes
// painted over the edge, the live preview computed on the thread "refine" and its overlay on the canvas, and
// Apply at full size as one undo step.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/canvas_input.h"
#include "host/dialogs.h"
#include "parts/preview_request.h"
#include "parts/preview_texture.h"
#include "features/refine/refine_logic.h"
#include "host/feature.h"
#include "host/tab_mode.h"

struct OpenDocument;

class RefineSession final : public feature::TabSession {
 public:
  // The last preview: the result (none when the matting had nothing to work out) and what it answered for.
  struct Shown {
    refineui::Inputs inputs;
    std::shared_ptr<const RefineResult> result;
  };

  RefineSession(refineui::Source source, RasterU16 mask, float scale, bool all_layers, Mode mode, Space space);

  TabMode mode() const override { return TabMode::Refine; }
  std::string_view modal_id() const override { return {}; }
  bool allows(Command c) const override { return mode_allows(mode(), c); }
  bool takes_undo() const override { return true; }
  // Undo takes back the last stroke; with none left it still asks for a new preview.
  void undo_step(feature::Context&) override;
  bool draw(feature::Context& cx) override;
  bool canvas_input(feature::Context& cx, const CanvasInput& in) override;
  void canvas_overlay(feature::Context& cx, const CanvasInput& view) override;

  // The frame's preview step: takes the worker's answer, retakes the source when "all layers" changed, and
  // starts a new request when the inputs moved on and no stroke or button is in progress.
  void tick(feature::Context& cx);
  // Applies at full size into the tab's document: a message key when it cannot (Refine Edge stays open).
  std::optional<std::string> apply(feature::Context& cx, OpenDocument& od);
  // Reset's strokes part: every stroke removed.
  void clear_strokes();
  // Makes the overlay of the current view again when its key changed; true when it did.
  bool refresh_overlay(RefineView view);

  // What the window, the canvas and the tests read.
  const std::vector<RefineStroke>& strokes() const { return strokes_; }
  const std::optional<RefineStroke>& stroke_in_progress() const { return in_progress_; }
  uint64_t generation() const { return generation_; }
  bool request_in_flight() const { return request_.in_flight(); }
  const refineui::Inputs* request_inputs() const { return request_.inputs(); }
  const std::optional<Shown>& shown() const { return shown_; }
  const RasterRgbaF32& source() const { return source_.image; }
  const RasterU16& mask() const { return mask_; }
  float scale() const { return scale_; }
  const std::vector<uint8_t>& overlay() const { return overlay_; }
  uint64_t overlay_builds() const { return overlay_builds_; }

 private:
  struct OverlayKey {
    const RefineResult* result = nullptr;
    refineui::Inputs inputs;
    RefineView view = RefineView::Overlay;
    bool operator==(const OverlayKey&) const = default;
  };
  using Request = preview::Request<refineui::Inputs, std::optional<RefineResult>>;

  void finish_stroke();

  refineui::Source source_;
  RasterU16 mask_;
  float scale_ = 1.0f;
  bool source_all_layers_ = false;
  Mode mode_;
  Space space_;
  std::vector<RefineStroke> strokes_;
  std::optional<RefineStroke> in_progress_;
  uint64_t generation_ = 0;
  Request request_;
  std::optional<Shown> shown_;
  std::optional<OverlayKey> overlay_key_;
  std::vector<uint8_t> overlay_;
  std::vector<uint8_t> colours_;  // the display with the shown result's decontaminated colours, made on demand
  const RefineResult* colours_of_ = nullptr;
  uint64_t overlay_builds_ = 0;
  bool overlay_uploaded_ = false;
  PreviewTexture texture_{TextureFilter::Linear};
};
