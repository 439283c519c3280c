#include "tools/tool_table.h"

#include <utility>
#include <vector>

#include "tools/option_parts.h"

namespace {

using feature::BrushSizing;
using feature::PointerRing;
using feature::ToolRow;

// The names are the ones stored in settings with each tool's brush: they never change. The buttons count from
// the top of the column. A tool's group in the options bar comes from the feature that owns the tool (see
// install_tools); only Hand and Zoom, which belong to no feature, have theirs here. Crop and Liquify have none:
// their options have strips of their own.
std::vector<ToolRow> make_rows() {
  using T = ToolId;
  using C = Command;
  std::vector<ToolRow> rows = {
      {.id = T::Move, .command = C::ToolMove, .name = "Move", .label_key = "tool.move",
       .tip_key = "tool.move.tip", .button = 0},
      {.id = T::Marquee, .command = C::ToolMarquee, .name = "Marquee", .label_key = "tool.marquee",
       .tip_key = "tool.marquee.tip", .button = 1, .shapes = true},
      {.id = T::Lasso, .command = C::ToolLasso, .name = "Lasso", .label_key = "tool.lasso",
       .tip_key = "tool.lasso.tip", .button = 2},
      {.id = T::PolyLasso, .command = C::ToolPolylasso, .name = "PolyLasso", .label_key = "tool.polylasso",
       .tip_key = "tool.polylasso.tip", .button = 2},
      {.id = T::MagLasso, .command = C::ToolMaglasso, .name = "MagLasso", .label_key = "tool.maglasso",
       .tip_key = "tool.maglasso.tip", .button = 2},
      {.id = T::QuickSelect, .command = C::ToolQuick, .name = "QuickSelect", .sizing = BrushSizing::QuickSelect,
       .keeps_brush = true, .ring = PointerRing::Sign, .label_key = "tool.quick", .tip_key = "tool.quick.tip",
       .button = 3},
      {.id = T::MagicWand, .command = C::ToolWand, .name = "MagicWand", .keeps_brush = true,
       .ring = PointerRing::Sign, .label_key = "tool.wand", .tip_key = "tool.wand.tip", .button = 4},
      {.id = T::Pen, .command = C::ToolPen, .name = "Pen", .label_key = "tool.pen", .tip_key = "tool.pen.tip",
       .button = 5},
      {.id = T::Crop, .command = C::ToolCrop, .name = "Crop", .label_key = "tool.crop", .tip_key = "tool.crop.tip",
       .button = 6},
      {.id = T::Brush, .command = C::ToolBrush, .name = "Brush", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness, .label_key = "tool.brush", .tip_key = "tool.brush.tip", .button = 7},
      {.id = T::Mixer, .command = C::ToolMixer, .name = "Mixer", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness, .label_key = "tool.mixer", .tip_key = "tool.mixer.tip", .button = 7},
      {.id = T::Eraser, .command = C::ToolEraser, .name = "Eraser", .sizing = BrushSizing::Brush,
       .keeps_brush = true, .ring = PointerRing::Hardness, .label_key = "tool.eraser",
       .tip_key = "tool.eraser.tip", .button = 8},
      {.id = T::Dodge, .command = C::ToolDodge, .name = "Dodge", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness, .label_key = "tool.dodge", .tip_key = "tool.dodge.tip", .button = 10},
      {.id = T::Burn, .command = C::ToolBurn, .name = "Burn", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness, .label_key = "tool.burn", .tip_key = "tool.burn.tip", .button = 10},
      {.id = T::Heal, .command = C::ToolHeal, .name = "Heal", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness, .label_key = "tool.heal", .tip_key = "tool.heal.tip", .button = 11},
      {.id = T::Patch, .command = C::ToolPatch, .name = "Patch", .label_key = "tool.patch",
       .tip_key = "tool.patch.tip", .button = 11},
      {.id = T::Remove, .command = C::ToolRemove, .name = "Remove", .keeps_brush = true,
       .ring = PointerRing::Hardness, .label_key = "tool.remove", .tip_key = "tool.remove.tip", .button = 11},
      {.id = T::Bucket, .command = C::ToolBucket, .name = "Bucket", .label_key = "tool.bucket",
       .tip_key = "tool.bucket.tip", .button = 9},
      {.id = T::Gradient, .command = C::ToolGradient, .name = "Gradient", .label_key = "tool.gradient",
       .tip_key = "tool.gradient.tip", .button = 9},
      {.id = T::Clone, .command = C::ToolClone, .name = "Clone", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness, .label_key = "tool.clone", .tip_key = "tool.clone.tip", .button = 12},
      {.id = T::Liquify, .command = C::ToolLiquify, .name = "Liquify", .sizing = BrushSizing::Liquify,
       .ring = PointerRing::Edge, .label_key = "tool.liquify", .tip_key = "tool.liquify.tip", .button = 13},
      {.id = T::Eyedropper, .command = C::ToolEyedropper, .name = "Eyedropper", .label_key = "tool.eyedropper",
       .tip_key = "tool.eyedropper.tip", .button = 14},
      {.id = T::Hand, .command = C::ToolHand, .name = "Hand", .navigation = true, .label_key = "tool.hand",
       .tip_key = "tool.hand.tip", .button = 15, .options = hand_group},
      {.id = T::Zoom, .command = C::ToolZoom, .name = "Zoom", .navigation = true, .label_key = "tool.zoom",
       .tip_key = "tool.zoom.tip", .button = 16, .options = zoom_group},
  };
  // The command of a family's first tool, pressed again, steps through the family: its cycle is the button's.
  for (ToolRow& head : rows) {
    std::vector<ToolId> family;
    for (const ToolRow& r : rows)
      if (r.button == head.button) family.push_back(r.id);
    if (family.size() > 1 && family.front() == head.id) head.cycle = std::move(family);
  }
  return rows;
}

}  // namespace

std::span<const ToolRow> tool_rows() {
  static const std::vector<ToolRow> rows = make_rows();
  return rows;
}

void install_tools(feature::Registry& registry, std::span<const ToolOptions> groups) {
  for (ToolRow row : tool_rows()) {
    for (const ToolOptions& g : groups)
      if (g.tool == row.id) row.options = g.group;
    registry.add_tool(std::move(row));
  }
}
