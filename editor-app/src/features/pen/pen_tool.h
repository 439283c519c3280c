#pragma once
// The pen tool: vector paths of cubic Bézier knots drawn on the canvas. A click places a corner, a click and
// drag pulls out the curve handles, a click on the first point closes the path, Ctrl drags points and handles,
// Alt turns a point between corner and curve. Every change is one undo step; a press that changed nothing
// leaves none.
#include <cstdint>
#include <optional>
#include <vector>

#include "host/canvas_input.h"
#include "host/feature.h"
#include "selection/paths.h"

// The press in progress. `mode`: 255 none, 0 pulling the handles of a new knot, 1 moving a knot, 2 moving a
// handle, 3 pressed on nothing.
struct PenDrag {
  uint8_t mode = 255;
  uint8_t handle = 1;  // 1 the out handle, 0 the in handle
  bool independent = false;
  uint64_t path = 0, knot = 0;
  Vec2f last{};
  std::optional<std::vector<Path>> paths_at_press;
  uint64_t state_at_press = 0;
};

struct PenTool {
  static void drag(feature::Context& cx, const CanvasInput& in);
  // While no press runs: the move arrows with Ctrl over an anchor or a handle, the turn arrow with Alt over an
  // anchor; none (the crosshair) otherwise.
  static std::optional<CanvasCursor> hover_cursor(feature::Context& cx, const CanvasInput& in);
  // Delete or Backspace: the last knot of the last path that has knots goes when that path is open; with it
  // closed, every path goes. One undo step.
  static void delete_last_knot(feature::Context& cx);
  // Enter or Escape: the next click starts a new path. No undo step.
  static void finish_path(feature::Context& cx);
};

// Draws the paths of the active document: the curves, the anchors and, for the knot being edited, its handles.
void draw_pen_paths(feature::Context& cx, const CanvasInput& in);

// Its group in the options bar.
void pen_group(feature::Context& cx);

void install_pen_tool(feature::Registry& registry);
