#pragma once
// The drag of the Marquee (rectangle or ellipse dragged out) and of the freehand Lasso (an outline drawn with the
// button held), committed as a selection when the button goes up. The Patch tool draws its outline with the
// freehand drag, so it lives beside the options bar rather than in the selection tools.
#include <optional>
#include <vector>

#include "host/canvas_input.h"
#include "host/feature.h"
#include "settings/settings.h"

struct Shape;

struct SelectionDrag {
  std::vector<Vec2f> points;  // marquee: start and current point; lasso: the outline so far
  Vec2f start{};
  bool mode_from_modifiers = false;
  SelMode mode = SelMode::New;
  bool freehand = false;
};

struct MarqueeLassoState {
  std::optional<SelectionDrag> drag;
};

// The marquee's shape for the drag: Shift makes it square, Alt draws it from its centre (neither while the
// modifiers that chose the mode are still held); a rectangle's corners on whole pixels.
Shape marquee_shape(const SelectionDrag& drag, bool shift, bool alt, bool ellipse);

// One frame of either tool; `freehand` for the Lasso.
void marquee_lasso_drag(feature::Context& cx, const CanvasInput& in, bool freehand);
