#pragma once
// A gradient laid over one layer: its parameters and the render over the layer's pixels (with their K plane)
// or its mask, used alike for the quick preview on the reduced copy, the full-resolution preview and commit.
#include <array>
#include <cstdint>
#include <optional>

#include "filters/gradient.h"
#include "raster/raster.h"

// Everything a render depends on; two sets are equal when every field is (stops compared value by value).
struct GradientParams {
  Gradient gradient;
  float opacity = 1.0f;  // 0..1
  uint8_t blend = 0;     // a blend mode number, 0..25
  bool transparency = true;
  bool dither = true;
  std::array<float, 2> start{}, end{};  // full-resolution image pixels
  float ratio = 1.0f;                   // extent across the line of Radial and Diamond, in line lengths
  uint8_t shape = 0;                    // 0 linear, 1 radial, 2 angle, 3 reflected, 4 diamond
  bool reverse = false;
  std::array<uint8_t, 4> channels{1, 1, 1, 1};  // red, green, blue, black: which ones the render may change
  friend bool operator==(const GradientParams&, const GradientParams&) = default;
};

// The planes a gradient paints: the pixels and their K plane, or the mask.
struct GradientPlanes {
  std::optional<RasterRgba16> pixels;
  std::optional<RasterRgba16> k_plane;
  std::optional<RasterU16> mask;
};

namespace gradient {

// The tables of one render for a document of the mode and space (4096 entries each).
GradientTables layer_tables(const Gradient& g, Mode mode, Space space, bool transparency, bool mask_target);

// The gradient laid over `original` at `scale` (the planes' pixels per full-resolution pixel): over the mask
// when `mask_target`, else over the pixels and, when the K plane has their size and its flag is set, the K
// plane. Channels whose flag is clear keep their values; pixels outside the coverage keep theirs bit for bit
// (their tiles are shared). Planes that are absent stay absent.
GradientPlanes render_planes(const GradientPlanes& original, bool mask_target, const GradientParams& params,
                             Mode mode, Space space, const RasterU16* coverage, float scale);

}  // namespace gradient
