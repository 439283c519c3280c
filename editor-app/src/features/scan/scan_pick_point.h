#pragma once
// The film-conversion pickers' click on the photo: the armed pick reads the 5 x 5 neighbourhood of the clicked
// point in the frame it took when armed and sets the gray balance (Gray) or the film base (Border) of the
// active layer's conversion. Escape drops an armed pick.
#include <array>
#include <cstdint>
#include <optional>

#include "host/feature.h"
#include "raster/raster.h"

namespace scanui_panel {

// Columns [x0, x1) and rows [y0, y1) of the pick image that a click averages.
struct PickWindow {
  uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool operator==(const PickWindow&) const = default;
};

// The neighbourhood of the click (x, y) in full-resolution document pixels, for a pick image of the reduced
// copy's size; none when the click maps outside the image.
std::optional<PickWindow> pick_window(float x, float y, uint64_t document_width, uint64_t reduced_width,
                                      uint64_t image_width, uint64_t image_height);
// The mean red, green and blue of the window (alpha ignored).
std::array<float, 3> mean_rgb(const RasterRgbaF32& image, const PickWindow& window);

// The canvas's click while a pick is armed: consumes the pick, whatever happens.
void scan_pick_point(feature::Context& cx, float x, float y);

// The canvas pick row and the Escape that drops the pick.
void install_scan_pick(feature::Registry& registry);

}  // namespace scanui_panel
