#pragma once
// The colour-fringe controls (purple and green fringes, their reach and the view of what is taken for fringe),
// shared by the raw panel and the Remove Color Fringes filter, and the fringe eyedropper that picks the nearer
// fringe's hue on the photo.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "develop/develop.h"

namespace feature {
class Context;
}

namespace rawui {

// 0 pick off, 1 pick armed, 2 no pick button (the filter dialog).
enum class FringePickState : uint8_t { Off = 0, Armed = 1, None = 2 };

// Draws the header row and the sliders that apply; true when the pick button was clicked.
bool fringe_controls(uint8_t lang, Defringe& defringe, FringePickState pick);

// Sets the hue of the nearer fringe colour (a tie goes to purple): range within 30..70, amount 60 when it was 0.
void defringe_pick_hue(Defringe& defringe, float hue);

// The hue (degrees) of the most chromatic of display sRGB colours by Oklab chroma; none when no colour reaches
// a chroma of 0.05 (or there are none).
std::optional<float> fringe_hue_of(const std::vector<std::array<float, 3>>& colours);

// The window read around a click: columns and rows [x - 4, x + 5) cut at the image's borders.
struct PickWindow {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::optional<PickWindow> fringe_pick_window(float x, float y, uint64_t width, uint64_t height);

// Arms the fringe eyedropper on the active raw layer (disarming the white balance's), or disarms it.
void fringe_pick_toggle(feature::Context& cx);
// A click on the photo (image pixels) while the fringe eyedropper is armed.
void fringe_pick_on_canvas(feature::Context& cx, float x, float y);

}  // namespace rawui
