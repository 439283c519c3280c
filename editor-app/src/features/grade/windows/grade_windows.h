#pragma once
// The windows of the active adjustment layer (its gradient-mask parts) as the commands, the windows list and the
// photo edit them, and the grading qualifier's pick. Shared by those features; the state lives in the registry.
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "filters/gradmask_windows.h"
#include "host/feature.h"

namespace feature {

class WindowMaskRenderer;

// A handle being dragged on the photo: the window as it was when the drag began, so every frame recomputes it
// from there.
struct WindowDrag {
  MaskHandle kind = MaskHandle::Whole;
  size_t corner = 0;
  MaskPart start;
  size_t window = 0;
  std::pair<float, float> grab;
};

struct GradeWindows {
  size_t selected = 0;
  // The last change rendered only the reduced copy's mask; the full mask follows once no button is held.
  bool mask_pending = false;
  // Corners (document pixels) of a polygon window being drawn.
  std::optional<std::vector<std::pair<float, float>>> polygon;
  std::optional<WindowDrag> drag;
  // The grading qualifier's eyedropper is armed.
  bool qualifier_pick = false;
  // Renders the reduced copy's mask off the interface thread while a button is held (made on first use).
  std::shared_ptr<WindowMaskRenderer> reduced_render;
};

// The active layer's windows (empty without a document or an active layer).
std::vector<MaskPart> active_windows(const Context& cx);
// Puts the windows on the active layer. With `full` both masks are rendered at once; without, the full-size mask
// waits and the reduced copy's mask is rendered on a worker, shown when `take_window_mask` finds it done.
void set_active_windows(Context& cx, std::vector<MaskPart> windows, bool full);
// Puts a finished reduced mask on the reduced copy while it still belongs to its layer's current windows.
void take_window_mask(Context& cx);
// Makes a colour-grading adjustment layer above the active one and activates it, with no undo step of its own;
// nothing without a document.
void ensure_grade_layer(Context& cx);
// Appends a window to the active adjustment layer (a new grading layer when the active one is not one), as the
// undo step "h.window.add", selected, fully rendered.
void add_window(Context& cx, MaskPart window);
// Starts drawing a polygon window (the qualifier pick ends); finishing adds it when it has 3 corners or more.
void start_window_polygon(Context& cx);
void finish_window_polygon(Context& cx);

}  // namespace feature
