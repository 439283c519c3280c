#pragma once
// The open Transform Perspective of a tab: its panel beside the canvas, the corrected picture with the grid
// and the guides over the photo, and the guides' pointer input.
#include <optional>

#include "features/perspective/perspective_guides.h"
#include "features/perspective/perspective_logic.h"
#include "host/canvas_input.h"
#include "host/dialogs.h"
#include "host/feature.h"
#include "host/tab_mode.h"
#include "parts/preview_texture.h"

// Hands the settings to the active document (nothing when they would change nothing).
void apply_perspective_correction(feature::Context& cx, const PerspectiveSettings& settings);

class PerspectiveSession final : public feature::TabSession {
 public:
  explicit PerspectiveSession(perspui::PerspectiveState state) : state_(std::move(state)) {}

  TabMode mode() const override { return TabMode::Perspective; }
  std::string_view modal_id() const override { return {}; }
  bool allows(Command c) const override { return mode_allows(mode(), c); }

  const perspui::PerspectiveState& state() const { return state_; }
  perspui::PerspectiveState& state() { return state_; }

  bool draw(feature::Context& cx) override;
  bool canvas_input(feature::Context& cx, const CanvasInput& in) override;
  void canvas_overlay(feature::Context& cx, const CanvasInput& view) override;

 private:
  void draw_guides(const CanvasInput& view) const;
  void panel(feature::Context& cx, bool& recompute, bool& apply, bool& cancel);
  void mode_buttons(uint8_t lang, bool& recompute);

  perspui::PerspectiveState state_;
  std::optional<perspui::GuideDrag> drag_;
  std::optional<PerspectiveParams> shown_;  // the settings of the picture shown
  PreviewTexture texture_{TextureFilter::Linear};
};
