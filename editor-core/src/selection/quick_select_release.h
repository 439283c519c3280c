#pragma once
// What the quick selection's gesture makes of its state: the preview outline of the labels and the selection
// at the release. Pure functions of the state; the gesture itself belongs to the tool.
#include <optional>
#include <vector>

#include "selection/quick_select.h"
#include "selection/shape.h"

// The outline of the current labels, simplified at 0.3, in document coordinates.
std::vector<Ring> quick_select_preview_rings(const QuickSelect& q);

// The pixels the stroke changed, blurred once and traced at 0.3, added to (or, for a subtracting stroke, taken
// from) the current selection; without one a subtracting stroke changes nothing.
SelectionCommit quick_select_release(const QuickSelect& q, const std::optional<Shape>& current);
