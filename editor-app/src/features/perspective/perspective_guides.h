#pragma once
// The guides of Transform Perspective on the canvas: their ends placed on the screen through the live
// correction, the pointer's cursor over them, Alt-click removal and the drags that draw a guide or move an end.
// A stored or removed guide switches to Guided and solves the angles again.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "features/perspective/perspective_logic.h"
#include "host/canvas_input.h"

namespace perspui {

inline constexpr float GRAB_RADIUS = 10.0f;   // screen points around an end
inline constexpr float REMOVE_RADIUS = 6.0f;  // screen points around a guide, with Alt
inline constexpr float MIN_GUIDE = 12.0f;     // screen points a guide must measure
inline constexpr size_t MAX_GUIDES = 4;

// A drag in progress: an end of a stored guide moves, or a new guide is drawn (its end 1 moves). The points
// are in canvas coordinates (document pixels of the corrected picture).
struct GuideDrag {
  std::optional<size_t> guide;  // none: a new guide
  uint8_t end = 1;              // the end that moves
  Vec2f fixed{}, moving{};
  PerspectiveParams params;     // the settings when the drag began
};

// One guide end on the screen.
struct GuideHandle {
  size_t guide = 0;
  uint8_t end = 0;
  Vec2f screen{};
};

enum class GuideCursor : uint8_t { Crosshair, Grab, Grabbing, NotAllowed };

// The ends of the stored guides through the current correction, guide by guide, end 0 then end 1; an end with
// no image has no handle.
std::vector<GuideHandle> guide_handles(const PerspectiveState& state, Vec2f origin, float zoom);
// The nearest handle within the radius of the screen point (the first on equal distance).
std::optional<GuideHandle> nearest_handle(const std::vector<GuideHandle>& handles, Vec2f point);
// The first guide whose segment between its two handles lies within REMOVE_RADIUS of the point.
std::optional<size_t> guide_under(const std::vector<GuideHandle>& handles, size_t guides, Vec2f point);

// A point of the corrected picture (document pixels) back in the guides' normalised coordinates of the
// uncorrected document; none where the correction cannot be undone.
std::optional<std::array<double, 2>> unmap_canvas_point(const PerspectiveParams& params, uint64_t width,
                                                        uint64_t height, Vec2f point);

// One frame of the pointer: updates the drag and the guides (solving again after a change). Returns the
// cursor to show while the pointer is over the canvas.
GuideCursor guide_frame(PerspectiveState& state, std::optional<GuideDrag>& drag, const CanvasInput& in);

}  // namespace perspui
