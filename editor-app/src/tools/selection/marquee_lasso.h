#pragma once
// The Marquee (rectangle or ellipse dragged out) and the freehand Lasso (an outline drawn with the button
// held): one drag each, committed as a selection when the button goes up.
#include <optional>
#include <vector>

#include "host/feature.h"
#include "settings/settings.h"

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

// One frame of either tool; `freehand` for the Lasso.
void marquee_lasso_drag(feature::Context& cx, const CanvasInput& in, bool freehand);

void install_marquee_lasso(feature::Registry& registry);
