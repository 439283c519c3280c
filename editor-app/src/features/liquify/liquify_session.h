#pragma once
// The open liquify of one tab, from the first press of the tool on a pixel layer until Apply or Cancel. The
// strokes change a displacement mesh over the layer of the reduced copy; only Apply (or a full-resolution
// preview of the current mesh) touches the full-size document.
#include <array>
#include <optional>
#include <vector>

#include "document/history.h"
#include "host/canvas_input.h"
#include "host/dialogs.h"
#include "host/feature.h"
#include "host/tab_mode.h"
#include "kit/view_mapping.h"
#include "liquify/mesh_region.h"
#include "features/liquify/liquify_render.h"

struct OpenDocument;

struct LiquifySession final : feature::TabSession {
  Snapshot before;                        // the tab when liquify began: Cancel brings it back, Apply's undo step
  LiquifyPreviewSlot full_preview;        // keyed by the mesh generation
  RasterRgba16 source;                    // the reduced layer at the start (tiles shared, never written)
  std::optional<RasterRgba16> source_k;   // its K plane, in CMYK documents
  LiquifyMesh mesh;                       // one node per pixel of the reduced layer
  std::vector<liquify::MeshRegion> undo;  // mesh blocks as they were before each stroke or reset
  std::optional<liquify::MeshRegion> pending;  // the block of the stroke in progress
  uint64_t layer_id = 0;
  uint64_t generation = 0;  // one more with every preview update; the full-resolution preview is tied to it
  bool stroking = false;
  Vec2f last{};  // the last brush application, in reduced pixels
  // The rows whose tools' commands stay allowed (the registry outlives every tab); none: no tool is.
  const feature::Registry* tools = nullptr;

  TabMode mode() const override { return TabMode::Liquify; }
  std::string_view modal_id() const override { return {}; }
  // Liquify keeps the window usable: its own commands, the tools (choosing one applies it) and Undo of strokes.
  bool holds_user() const override { return false; }
  bool allows(Command c) const override;
  bool draw(feature::Context&) override { return false; }
  // Undo takes back the last stroke (or reset) while liquifying.
  bool takes_undo() const override { return true; }
  void undo_step(feature::Context& cx) override;
  // A preview still computing for a liquify that went is not shown.
  ~LiquifySession() override { full_preview.stop(); }
};

// The liquify of the active tab, when one is open.
LiquifySession* liquify_session(const feature::Context& cx);

// Which channels an edit may change while the channels view shows one colour channel alone (index 0 to 3, 3 the
// black plane): R, G, B (or C, M, Y) and K. All four otherwise.
std::array<bool, 4> liquify_channel_flags(const OpenDocument& od);
