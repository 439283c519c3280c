#pragma once
// The display colour of a hue: the colour wheels, hue tracks and the black-and-white mixer draw hues with it.
#include <array>
#include <cstdint>

namespace widgets {

// The opaque sRGB colour of the hue (degrees) at OKLCh lightness 0.68 and chroma 0.13, as RGBA bytes.
std::array<uint8_t, 4> oklch_hue_color(float hue);

}  // namespace widgets
