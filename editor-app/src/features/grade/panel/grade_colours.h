#pragma once
// The display colours the grading tabs draw: an OKLCh colour as opaque sRGB bytes.
#include <imgui.h>

#include <cstdint>

// OKLCh (lightness, chroma, hue in degrees) through the sRGB conversion, each channel rounded from value x 255.
ImU32 oklch_colour(float l, float c, float hue, uint8_t alpha = 255);
