// The crop tool's place in the program: its gesture on the canvas and overlay, its three commands and its
// options strip.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "commands/shortcuts.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "features/crop/crop_frame_draw.h"
#include "features/crop/crop_geometry.h"
#include "features/crop/crop_tool.h"

namespace {

using C = Command;
using feature::Context;

// Copies the crop state into a plain overlay record on each draw, so the drawing code needs to
// know nothing of the tool. Without a state nothing is drawn.
void draw_crop_overlay(Context& cx, const CanvasInput& in) {
  const CropState* st = crop_tool::ensure(cx);
  if (!st) return;
  overlay::CropOverlay c;
  c.centre = {st->frame.center_x, st->frame.center_y};
  c.w = st->frame.width;
  c.h = st->frame.height;
  c.angle = st->frame.angle;
  // A straightening line switches the overlay to mode 1, which adds the line, its end points and
  // its angle to the frame.
  if (st->line) {
    c.mode = 1;
    c.a = st->line->first;
    c.b = st->line->second;
  }
  overlay::draw_crop_frame(ImGui::GetWindowDrawList(), {in.origin, in.zoom}, c);
}

bool crop_tool_active(const Context& cx) { return cx.tools().tool() == ToolId::Crop; }

}  // namespace

void install_crop(feature::Registry& r) {
  // Its options are a strip of their own.
  r.add_tool({.id = ToolId::Crop, .command = C::ToolCrop, .name = "Crop", .label_key = "tool.crop",
              .tip_key = "tool.crop.tip", .group = feature::ToolGroup::Shape, .place = 70});

  feature::GestureRow g{ToolId::Crop};
  g.frame = [](Context& cx, const CanvasInput& in) {
    // When drag answers true the crop is applied through its command, not by a direct call to
    // crop_tool::apply.
    if (crop_tool::drag(cx, in)) cx.commands().execute(cx.window(), C::CropApply);
  };
  g.key = [](Context& cx, ToolKey key) {
    // Escape ends the running drag and removes the straightening line, but leaves the frame's
    // position, size and angle as they are. Other keys are ignored.
    if (key != ToolKey::Escape) return;
    if (CropState* st = crop_tool::state(cx)) {
      st->drag = {DragKind::None};
      st->line.reset();
    }
  };
  g.overlay = draw_crop_overlay;
  g.hover_cursor = crop_tool::cursor;
  // The row is moved into the registry, so all its handlers must be set before this point.
  r.add_gesture(std::move(g));
  r.add_command({.command = C::CropApply, .needs_document = true, .available = crop_tool_active,
                 .run = crop_tool::apply});
  r.add_command({.command = C::CropReset, .needs_document = true, .available = crop_tool_active,
                 .run = crop_tool::reset});
  // Unlike apply and reset, this command sets no condition on the active tool, so it is not tied
  // to the crop tool being chosen already.
  r.add_command({.command = C::Straighten, .needs_document = true, .run = crop_tool::straighten});
  r.add_panel({"strip/crop", crop_options_panel});
  // Escape with the crop tool leaves straightening before it drops anything else of the frame.
  r.add_shortcut({.read = [](const Context& cx, ShortcutState& s) { s.crop_straighten = crop_tool::straightening(cx); },
                  .actions = {{ToolAction::LeaveStraighten, crop_tool::leave_straighten}}});
}
