#pragma once
// The windows of the active adjustment layer on the photo: a polygon window being clicked in, the handle drags
// of every window, their outlines, the full mask rendered once a drag or softness change has ended, and the
// grading qualifier's eyedropper.
#include <optional>
#include <vector>

#include "parts/overlays.h"
#include "filters/gradmask_windows.h"

namespace feature {
class Registry;
}

// The windows as the overlay draws them, with their handles (the turn handle under the overlay's rotation tag).
std::vector<overlay::WindowShape> window_shapes(const std::vector<MaskPart>& windows);
// The handle under a screen point: the windows' handles through the overlay's hit test.
struct GradeHandleHit {
  size_t window = 0;
  MaskHandle kind = MaskHandle::Whole;
  size_t corner = 0;
};
std::optional<GradeHandleHit> hit_window_handle(const std::vector<MaskPart>& windows, size_t selected, ImVec2 screen,
                                                Vec2f origin, float zoom);

void install_grade_window_photo(feature::Registry& registry);
