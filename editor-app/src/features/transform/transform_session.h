#pragma once
// The free transform of the active pixel layer (or of its selected part): the session held by the tab while it
// runs, its start, the quick preview on the reduced copy, the full-resolution render in the background, and
// apply and cancel. The layer itself changes only when a finished render of the current parameters goes in.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/history.h"
#include "host/canvas_input.h"
#include "host/dialogs.h"
#include "host/feature.h"
#include "host/open_document.h"
#include "host/tab_mode.h"
#include "selection/shape.h"
#include "shell/full_preview.h"
#include "parts/handles.h"
#include "transform/layer_render.h"

using transform::TransformParams;

struct TransformSession final : feature::TabSession {
  Snapshot start;  // the undo state of the step apply pushes, and what cancel puts back
  FullPreviewSlot<TransformParams, transform::TransformPlanes> preview;
  RasterRgba16 lifted_full, lifted_reduced;
  RasterRgba16 rest_full, rest_reduced;
  std::optional<std::vector<Ring>> outline;  // the selection's outline, drawn transformed
  std::optional<transform::KSplit> k;
  std::optional<std::pair<RasterU16, RasterU16>> mask;  // full, reduced
  // While one channel is shown: the layer's pixels at both sizes and the channels shown (R, G, B, K).
  struct ChannelOriginal {
    RasterRgba16 full, reduced;
    std::array<bool, 4> flags{};
  };
  std::optional<ChannelOriginal> channel_original;
  Vec2f drag_start{};
  TransformParams drag_params;
  Vec2f grab{};
  HandleHit drag{DragKind::None};
  uint64_t layer_id = 0;
  DocRect bounds;
  TransformParams params;
  bool by_move_tool = false;
  // The tab's edit origin was set by this session (recovery copies and saves then take the document as it was,
  // never a full-resolution preview that is not applied yet).
  bool owns_origin = false;

  TabMode mode() const override { return TabMode::Transform; }
  std::string_view modal_id() const override { return {}; }
  bool allows(Command c) const override { return mode_allows(mode(), c); }
  bool draw(feature::Context&) override { return false; }
  bool canvas_input(feature::Context& cx, const CanvasInput& in) override;
  void canvas_overlay(feature::Context& cx, const CanvasInput& in) override;
  std::optional<CanvasCursor> hover_cursor(const CanvasInput& in) const override;

  BoxBounds box() const { return {float(bounds.x0), float(bounds.y0), float(bounds.x1), float(bounds.y1)}; }
  // What a full-resolution render of these parameters reads; shares the session's tiles.
  transform::TransformRenderInput render_input(const TransformParams& p) const;
};

// The transform's own state: the renderer (replaceable, so that renders can be counted).
struct TransformFeature {
  std::function<transform::TransformPlanes(transform::TransformRenderInput)> render =
      transform::render_transformed_layer;
};

namespace transform_tool {

// The open session of the active tab, if any.
TransformSession* session(const feature::Context& cx);

// Starts a session on the active layer. None on success; else the refusal's text key, empty for a silent one.
std::optional<std::string> begin(feature::Context& cx, bool by_move_tool);
// Redraws the quick preview into the reduced copy.
void render_reduced(OpenDocument& od, const TransformSession& ts);
// Applies the session as one undo step "h.transform" (nothing when it changes nothing, or its layer is gone).
void apply(feature::Context& cx);
// Puts the document back as it was at the start.
void cancel(feature::Context& cx);
// The pointer of one canvas frame while a session exists.
void drag(feature::Context& cx, const CanvasInput& in);
// The frame logic's part: takes a finished full-resolution render, starts one when the parameters settled.
void full_preview_step(feature::Context& cx);
// Negates a scale of the running transform (the options' flip buttons) and redraws the quick preview.
void flip(feature::Context& cx, bool horizontal);

}  // namespace transform_tool

void install_transform(feature::Registry& registry);
