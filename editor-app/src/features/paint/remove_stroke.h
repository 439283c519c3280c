#pragma once
// The Remove tool's stroke end: the painted path becomes a hole that the content-aware fill closes as the
// background operation, one "h.remove" step.
#include <vector>

#include "heal/polyline.h"
#include "host/feature.h"

struct OpenDocument;

// Starts removing the path on the document's active layer (or from all layers); nothing when the hole is empty
// or an operation already runs (that one keeps the slot).
void remove_path(feature::Context& cx, OpenDocument& od, const std::vector<Point2>& points);
