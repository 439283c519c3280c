#pragma once
// What the canvas hands the active tool each frame: the pointer's state on the canvas area, read from the
// toolkit once, and the view mapping of that frame. A plain record, so recorded frames drive the tools without
// a window.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "kit/view_mapping.h"

// The pointer shapes the canvas shows while the pointer hovers it; a tool asks for one through its gesture row.
enum class CanvasCursor : uint8_t {
  Default,
  Crosshair,
  ResizeNS,  // up-down arrow
  ResizeEW,  // left-right arrow
  Move,      // four-way arrow
  OpenHand,    // grab
  ClosedHand,  // grabbing
  ZoomIn,
  ZoomOut,
  CellCross,
  NotAllowed,
  Hidden,
  Alias,       // the bent arrow of a turn or a switch (a free transform turned from outside its box)
  ResizeNWSE,  // diagonal arrow, top left to bottom right
  ResizeNESW,  // diagonal arrow, top right to bottom left
};

struct CanvasInput {
  bool hovered = false;
  // The primary button pressed and let go without a drag (or a click made for keyboard activation).
  bool clicked = false;
  // The primary button went down on the canvas in this frame (an eyedropper picks on the press).
  bool pressed = false;
  // The pointer moved past the drag threshold with the primary button down (first frame only), every frame of
  // that drag, and the frame in which it ended.
  bool drag_started = false, dragged = false, drag_stopped = false;
  // A button is held on the canvas; `secondary` when the primary one is not among them (a right press).
  bool held = false, secondary = false;
  // Screen points: the pointer of the interaction, where the primary button went down, the hover position.
  std::optional<Vec2f> pointer, press_origin, hover;
  // Screen points: every place the pointer was reported at in this frame, in order, the last where `pointer` is;
  // empty when only `pointer` is known (a recorded frame).
  std::vector<Vec2f> path;
  // Clicks counted by the toolkit for the click of this frame (2 for a double click).
  uint8_t click_count = 0;
  bool shift = false, alt = false, ctrl = false;
  // Seconds of the interface clock, and since the previous frame.
  double time = 0.0, dt = 0.0;
  // The view mapping: screen = origin + zoom * image.
  Vec2f origin{};
  float zoom = 1.0f;

  Vec2f to_screen(Vec2f image) const { return {origin.x + zoom * image.x, origin.y + zoom * image.y}; }
  // The image point of a screen point; none when the point is unknown or not a finite position, so a handler
  // never carries a NaN into a shape.
  std::optional<Vec2f> to_image(const std::optional<Vec2f>& screen) const {
    if (!screen || !std::isfinite(screen->x) || !std::isfinite(screen->y) || !std::isfinite(zoom) || !(zoom > 0))
      return std::nullopt;
    const Vec2f p{(screen->x - origin.x) / zoom, (screen->y - origin.y) / zoom};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return p;
  }
  // The screen points the pointer went through in this frame, in order, ending at `pointer` (only that one when
  // the frame's motions are not known); none when the pointer is unknown.
  std::vector<Vec2f> screen_way() const {
    std::vector<Vec2f> out;
    if (!pointer) return out;
    for (size_t i = 0; i + 1 < path.size(); ++i) out.push_back(path[i]);
    out.push_back(*pointer);
    return out;
  }
  // The same places in the image; those that are no point of it are left out.
  std::vector<Vec2f> image_way() const {
    std::vector<Vec2f> out;
    for (const Vec2f& s : screen_way())
      if (std::optional<Vec2f> p = to_image(s)) out.push_back(*p);
    return out;
  }
  // The press point: the press origin, else the pointer of the interaction.
  std::optional<Vec2f> press_point() const {
    if (auto p = to_image(press_origin)) return p;
    return to_image(pointer);
  }
};

// The keys the frame's shortcut step hands to a tool's gesture in progress.
enum class ToolKey : uint8_t { Enter, Escape, Delete };
