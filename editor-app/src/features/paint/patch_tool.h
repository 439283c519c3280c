#pragma once
// The Patch tool: an outline drawn as with the freehand lasso (or the selection already there) is dragged from
// inside; at the release the selected area is healed from where it was dragged to (source mode), or its texture
// is copied there and the selection follows (destination mode).
#include <optional>
#include <string>

#include "host/canvas_input.h"
#include "host/feature.h"
#include "parts/selection_drag.h"

struct PatchDrag {
  bool active = false;
  Vec2f start{};
  Vec2f offset{};
  // The outline being drawn, kept here between frames (the lasso's own row drops it while another tool is on).
  std::optional<SelectionDrag> outline;
};

// The image point lies inside the active document's selection (coverage above one half).
bool selection_contains(const feature::Context& cx, float x, float y);
// Applies a patch dragged by `offset`; a refusal is the message key to show.
std::optional<std::string> apply_patch(feature::Context& cx, Vec2f offset);
void patch_tool_frame(feature::Context& cx, const CanvasInput& in);

void install_patch_tool(feature::Registry& registry);
