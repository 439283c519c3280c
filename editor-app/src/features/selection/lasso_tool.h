#pragma once
// The Polygonal Lasso (one click a corner) and the Magnetic Lasso (an outline that follows edges by itself as
// the pointer moves): an outline kept across frames, closed by a click near its start, a double click or
// Enter, and committed as a polygon selection.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "host/canvas_input.h"
#include "host/feature.h"
#include "settings/settings.h"

class LiveWire;

struct LiveWireLevel {
  float scale = 1.0f;  // working pixels per document pixel
  std::shared_ptr<LiveWire> wire;
};

struct LassoPath {
  std::vector<Vec2f> points;   // the fixed outline, first point first
  std::vector<size_t> anchors; // indices into points fixed by a click or automatically
  std::vector<Vec2f> pending;  // the live segment from the last fixed point to the pointer
  std::vector<LiveWireLevel> levels;
  bool last_set = false;
  Vec2f last_pointer{};
  float last_scale = 0.0f;
  bool magnetic = false;
  SelMode mode = SelMode::New;
};

struct LassoState {
  std::optional<LassoPath> path;
};

void lasso_drag(feature::Context& cx, const CanvasInput& in, bool magnetic);
// Recomputes the live segment for a screen pointer position.
void lasso_update_pending(feature::Context& cx, const CanvasInput& in, Vec2f pointer, bool shift);
// Finishes and commits the outline; `add_pointer` adds the polygonal rubber-band end.
void lasso_close(feature::Context& cx, float view_scale, bool add_pointer);
void lasso_remove_last_anchor(feature::Context& cx);
// Douglas-Peucker with the tolerance in image pixels; the first and last points stay.
std::vector<Vec2f> simplify_outline(const std::vector<Vec2f>& points, float tolerance);
// The live-wire level scale for the reduced copy's scale and the view scale.
float live_wire_level_scale(float reduced_scale, float view_scale);

void install_lasso_tools(feature::Registry& registry);
