#pragma once
// Gradient-mask parts as the windows of an adjustment layer: the handles a pointer grabs, the windows the
// add-window buttons make, polygons from clicked corners, and equality of parts.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "filters/gradmask.h"

// One handle of a shape: its kind, the corner it moves (Corner only) and where it sits, in document pixels.
struct WindowHandle {
  MaskHandle kind = MaskHandle::Whole;
  size_t corner = 0;
  float x = 0, y = 0;
};

// The handles in hit-test order: centre, the two radii and the turn of an ellipse or a rectangle; start, end and
// middle of a ramp; every corner of a polygon and then their mean.
std::vector<WindowHandle> mask_shape_handles(const MaskShape& shape);

// A polygon part of feather 0.15 from its corners; none under 3 corners or with a corner that is not finite.
std::optional<MaskPart> polygon_window(std::vector<std::pair<float, float>> corners);

// The windows the add-window buttons and commands make on a width x height document: an ellipse, a rectangle
// or a ramp from the top edge to the middle (a sky).
enum class WindowKind : uint8_t { Circle = 0, Rect = 1, Linear = 2 };
MaskPart window_of_kind(WindowKind kind, uint64_t width, uint64_t height);

// Every field, floats by IEEE comparison.
bool operator==(const MaskShape& a, const MaskShape& b);
bool operator==(const MaskPart& a, const MaskPart& b);
