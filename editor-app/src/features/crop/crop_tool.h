#pragma once
// The crop tool: a frame over the photo that the user moves, resizes, turns or levels by drawing a line, and the
// commands that apply it ("h.crop"), reset it and start straightening. Nothing changes in the document before
// the crop is applied.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "document/crop_to.h"
#include "host/canvas_input.h"
#include "host/feature.h"
#include "parts/handles.h"

struct CropState {
  uint64_t doc_width = 0, doc_height = 0;  // the document size the frame was made for
  Vec2f drag_start{};
  CropFrame start_frame;
  Vec2f grab{};
  HandleHit drag{DragKind::None};
  CropFrame frame;
  std::optional<std::pair<Vec2f, Vec2f>> line;  // a straighten line being drawn (image pixels)
  bool untouched = true;  // not yet moved or resized by hand
  bool straighten = false;  // the next drag draws a straighten line
};

// The tool's states, one per open document (by its id).
struct CropTool {
  std::unordered_map<uint64_t, CropState> by_document;
};

namespace crop_tool {

// The active document's state when it holds a frame for the document's present size.
CropState* state(const feature::Context& cx);
// The same, made (or made again for a new size) from the crop ratio setting.
CropState* ensure(feature::Context& cx);
// One canvas frame; true asks to apply the crop (a double click).
bool drag(feature::Context& cx, const CanvasInput& in);
// The pointer shape after the frame: the crosshair while straightening, else the drag's kind or what a press
// under the pointer would take.
std::optional<CanvasCursor> cursor(const feature::Context& cx, const CanvasInput& in);
void apply(feature::Context& cx);
void reset(feature::Context& cx);
// Starts or toggles straightening, after switching to the crop tool.
void straighten(feature::Context& cx);
// Straighten mode or a line being drawn (Escape leaves it).
bool straightening(const feature::Context& cx);
void leave_straighten(feature::Context& cx);

}  // namespace crop_tool

void crop_options_panel(feature::Context& cx);
void install_crop(feature::Registry& registry);
