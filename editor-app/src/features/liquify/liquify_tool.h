#pragma once
// The liquify tool: strokes that deform the mesh of the tab's liquify and show it on the reduced copy, the
// stroke undo stack, Reset, Cancel and Apply, which renders the layer at full resolution (inline, or as the
// background operation for large documents) and records one undo step.
#include <optional>
#include <string>

#include "host/canvas_input.h"
#include "host/feature.h"
#include "liquify/liquify.h"
#include "features/liquify/liquify_session.h"

struct Session;

// Strokes pushed on the undo stack are capped at this many records and, from two records on, this many bytes
// of saved displacements.
inline constexpr size_t LIQUIFY_UNDO_RECORDS = 30;
inline constexpr uint64_t LIQUIFY_UNDO_BYTES = 268'435'456;

// What Apply hands on to the end of the operation: the state to go back to, the undo label (already
// translated) and the layer.
struct LiquifyFinishing {
  Snapshot snapshot;
  std::string label;
  uint64_t layer_id = 0;
};

struct LiquifyTool {
  // The canvas's pointer for the tool, every frame it is active.
  static void stroke(feature::Context& cx, const CanvasInput& in);
  // Closes the stroke in progress: its record joins the undo stack, which is then trimmed.
  static void end_stroke(LiquifySession& ls);
  // Renders a rectangle of reduced pixels of the layer through the mesh.
  static void update_preview(OpenDocument& od, LiquifySession& ls, liquify::MeshRect rect);
  static void undo_stroke(feature::Context& cx);
  static void reset(feature::Context& cx);
  static void cancel(feature::Context& cx);
  // Ends the liquify and commits it; `threaded` runs the render as the background operation.
  static void apply(feature::Context& cx, bool threaded);
};

// The end of an apply on the tab's session: with planes, the layer takes them and one undo step is recorded;
// without, the session goes back to the snapshot and nothing is recorded.
void finish_liquify_operation(Session& session, LiquifyFinishing finishing, std::optional<LiquifyPlanes> planes);

// The owned input of one render of the liquify: the layer as it was when liquify began (from the snapshot),
// its K plane when black is edited, the selection coverage moved in and the channel flags.
LiquifyRenderInput liquify_full_preview_input(const LiquifySession& ls, std::optional<RasterU16> selection,
                                              std::array<bool, 4> flags);

// The frame's step for the full-resolution preview of the active tab's liquify: takes a finished one into the
// document, starts one once the mesh is still.
void liquify_full_preview_step(feature::Context& cx);

// Ends the tab's liquify: a preview still computing is told to stop and the session goes.
void close_liquify(OpenDocument& od);

void install_liquify_tool(feature::Registry& registry);
