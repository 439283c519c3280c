#pragma once
// The gradient tool's live gradient: laid by a drag, it stays editable (ends, side handle, stops, options) until
// it is committed into the layer with one undo step or discarded. The reduced copy shows it at once; a render at
// full resolution follows on the thread "full-preview" and is reused by the commit when it still matches.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "document/document.h"
#include "document/history.h"
#include "filters/gradient_layer.h"
#include "host/feature.h"
#include "shell/full_preview.h"

struct OpenDocument;

struct LiveGradient {
  uint64_t document_id = 0;
  // The session when the gradient was made: the original of full renders and the undo state of the step.
  Snapshot start_snapshot;
  // The reduced copy then: the original of the quick preview.
  Document reduced_start;
  FullPreviewSlot<GradientParams, GradientPlanes> full;
  // The part being dragged (a GradientPart value, -1 none) and the dragged stop's index.
  int64_t part = -1;
  uint64_t stop = 0;
  // Values at the drag start.
  std::array<float, 2> start0{}, end0{}, pointer0{};
  float ratio0 = 1.0f;
  uint8_t shape0 = 0;
  bool reverse0 = false;
  std::optional<GradientParams> quick;  // parameters of the last quick preview
  std::array<float, 2> start{}, end{};  // full-resolution image pixels
  float ratio = 1.0f;                   // 0.05 .. 20
  uint8_t shape = 0;
  bool reverse = false;
  uint64_t layer_id = 0;
  bool mask_target = false;
  // The gradient set the tab's edit origin (recovery copies then skip its uncommitted previews) and clears it.
  bool owns_edit_origin = false;
  // The options' shape and reverse when last seen, so that a change of either reaches the live gradient.
  uint64_t seen_shape = 0;
  bool seen_reverse = false;
};

struct GradientToolState {
  std::optional<LiveGradient> live;
};

namespace GradientTool {

// The live gradient of the active document, if any.
LiveGradient* live(const feature::Context& cx);
// The render parameters of the live gradient in the open document with the current settings and swatches.
GradientParams params(const feature::Context& cx, const LiveGradient& g, const OpenDocument& od);
// The gradient laid over the target planes (see gradient::render_planes).
GradientPlanes render(const GradientPlanes& original, const GradientParams& p, bool mask_target, Mode mode,
                      Space space, const RasterU16* coverage, float scale);
// Commits the live gradient with the undo label (a UI text key): one step when it is at least a pixel long,
// else it is dropped. The layer gone meanwhile restores the session as the gradient found it.
void commit(feature::Context& cx, std::string_view label_key);
// Drops the live gradient and restores the layer.
void discard(feature::Context& cx);
// Renders the quick preview on the reduced copy when the parameters changed since the last one.
void update_quick_preview(feature::Context& cx);
// The frame's step: commits a gradient its tool, layer or target left; keeps the quick preview current; polls,
// installs and starts the full-resolution render.
void frame_step(feature::Context& cx);

}  // namespace GradientTool

// The target planes of a layer (pixels with their K plane, or the mask); none when the layer is missing.
std::optional<GradientPlanes> gradient_planes_of(const Document& d, uint64_t layer_id, bool mask_target);
// Puts the planes present into the layer; false when the layer is missing.
bool install_gradient_planes(Document& d, uint64_t layer_id, bool mask_target, const GradientPlanes& planes);
