#include "tools/tool_table.h"

namespace {

using feature::BrushSizing;
using feature::PointerRing;
using feature::ToolRow;

// The names are the ones stored in settings with each tool's brush: they never change.
std::vector<ToolRow> tool_rows() {
  using T = ToolId;
  using C = Command;
  return {
      {.id = T::Move, .command = C::ToolMove, .name = "Move"},
      {.id = T::Marquee, .command = C::ToolMarquee, .name = "Marquee"},
      {.id = T::Lasso, .command = C::ToolLasso, .name = "Lasso", .cycle = {T::Lasso, T::PolyLasso, T::MagLasso}},
      {.id = T::PolyLasso, .command = C::ToolPolylasso, .name = "PolyLasso"},
      {.id = T::MagLasso, .command = C::ToolMaglasso, .name = "MagLasso"},
      {.id = T::QuickSelect, .command = C::ToolQuick, .name = "QuickSelect", .sizing = BrushSizing::QuickSelect,
       .keeps_brush = true, .ring = PointerRing::Sign},
      {.id = T::MagicWand, .command = C::ToolWand, .name = "MagicWand", .keeps_brush = true,
       .ring = PointerRing::Sign},
      {.id = T::Pen, .command = C::ToolPen, .name = "Pen"},
      {.id = T::Crop, .command = C::ToolCrop, .name = "Crop"},
      {.id = T::Brush, .command = C::ToolBrush, .name = "Brush", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness, .cycle = {T::Brush, T::Mixer}},
      {.id = T::Mixer, .command = C::ToolMixer, .name = "Mixer", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness},
      {.id = T::Eraser, .command = C::ToolEraser, .name = "Eraser", .sizing = BrushSizing::Brush,
       .keeps_brush = true, .ring = PointerRing::Hardness},
      {.id = T::Dodge, .command = C::ToolDodge, .name = "Dodge", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness, .cycle = {T::Dodge, T::Burn}},
      {.id = T::Burn, .command = C::ToolBurn, .name = "Burn", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness},
      {.id = T::Heal, .command = C::ToolHeal, .name = "Heal", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness, .cycle = {T::Heal, T::Patch, T::Remove}},
      {.id = T::Patch, .command = C::ToolPatch, .name = "Patch"},
      {.id = T::Remove, .command = C::ToolRemove, .name = "Remove", .keeps_brush = true,
       .ring = PointerRing::Hardness},
      {.id = T::Bucket, .command = C::ToolBucket, .name = "Bucket", .cycle = {T::Bucket, T::Gradient}},
      {.id = T::Gradient, .command = C::ToolGradient, .name = "Gradient"},
      {.id = T::Clone, .command = C::ToolClone, .name = "Clone", .sizing = BrushSizing::Brush, .keeps_brush = true,
       .ring = PointerRing::Hardness},
      {.id = T::Liquify, .command = C::ToolLiquify, .name = "Liquify", .sizing = BrushSizing::Liquify,
       .ring = PointerRing::Edge},
      {.id = T::Eyedropper, .command = C::ToolEyedropper, .name = "Eyedropper"},
      {.id = T::Hand, .command = C::ToolHand, .name = "Hand", .navigation = true},
      {.id = T::Zoom, .command = C::ToolZoom, .name = "Zoom", .navigation = true},
  };
}

}  // namespace

void install_tools(feature::Registry& registry) {
  for (ToolRow& row : tool_rows()) registry.add_tool(std::move(row));
}
