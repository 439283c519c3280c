#pragma once
// Embedded colour profiles of opened images: an RGB profile either names one of the four spaces, is converted
// into the smallest of sRGB, Adobe RGB and ProPhoto RGB that encloses its primaries, or is ignored; a gray
// profile becomes a 1025-entry tone table onto the gamma 2.2 gray encoding.
#include <array>
#include <optional>
#include <span>
#include <variant>

#include "color/color.h"
#include "color/icc.h"
#include "raster/raster.h"

namespace io {

struct RgbProfileRecognised {
  Space space;
};
struct RgbProfileConverted {
  RasterRgba16 pixels;
  Space space;
};
struct RgbProfileIgnored {};
using RgbProfileResult = std::variant<RgbProfileRecognised, RgbProfileConverted, RgbProfileIgnored>;

RgbProfileResult adopt_rgb_profile(const RasterRgba16& pixels, std::span<const uint8_t> profile);

// All three primaries of `profile` inside the candidate's triangle (tolerance 0.002 on the cross products).
bool primaries_within(color::IccHandle candidate, color::IccHandle profile);

using GrayTable = std::array<float, 1025>;
std::optional<GrayTable> gray_profile_table(std::span<const uint8_t> profile);
void apply_gray_table(RasterRgba16& raster, const GrayTable& table);
void apply_gray_profile(RasterRgba16& raster, std::span<const uint8_t> profile);

// The gray profile of gamma 2.2 (8.8 fixed point 0x0233) as bytes; empty when encoding fails.
std::vector<uint8_t> gray_icc_profile_bytes();
// The gray reference profile itself (caller closes).
color::IccProfile gray_reference_profile();

}  // namespace io
