#pragma once
// The live gradient on the canvas: where its handles and stops sit on the screen, which of its parts lies under
// a screen point, and its drawing (guides, line, stop squares, handles).
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/view_mapping.h"

// What the overlay and the hit test read of a live gradient, in image pixels, and the view mapping of the frame
// (screen = origin + zoom * image).
struct GradientOverlay {
  Vec2f origin{};
  float zoom = 1.0f;
  Vec2f p0, p1;
  float aspect = 1.0f;
  uint8_t shape = 0;  // 0 linear, 1 radial, 2 angle, 3 reflected, 4 diamond
  bool reverse = false;
  struct Stop {
    float t = 0;
    float r = 0, g = 0, b = 0;
  };
  std::vector<Stop> stops;  // the colour stops of the current gradient, in their list order
  std::optional<size_t> selected_stop;

  ImVec2 map(Vec2f p) const { return ImVec2(origin.x + zoom * p.x, origin.y + zoom * p.y); }
};

// The parts of a live gradient a pointer can take.
enum class GradientPart : int64_t { None = -1, Start = 0, End = 1, Side = 2, Line = 3, Stop = 4 };
struct GradientHit {
  GradientPart part = GradientPart::None;
  size_t stop = 0;  // with Stop: the colour stop's index
  bool operator==(const GradientHit&) const = default;
};

struct GradientHandle {
  GradientPart part;
  ImVec2 pos;  // screen
};
// The start and end handles, and for the radial and diamond shapes the side handle at
// start + aspect * (-(end - start).y, (end - start).x), on the screen.
std::vector<GradientHandle> gradient_handles(const GradientOverlay& g);
// Where colour stop k sits on the screen (from the end when reversed).
ImVec2 gradient_stop_point(const GradientOverlay& g, size_t k);
// The part under a screen point: a handle within 9 points (nearest, first of equals), else a colour stop within
// 7, else the line within 5.
GradientHit gradient_canvas_hit(const GradientOverlay& g, Vec2f pointer);
void draw_gradient_overlay(ImDrawList* dl, const GradientOverlay& g);
