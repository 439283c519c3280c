#pragma once
// The one definition of CMYK: the built-in SWOP output profile, the per-space transform pairs between it and
// the RGB spaces, per-colour conversions, the GPU lookup grid, and whole-raster conversions.
//
// CMYK pixels hold light values (1 - ink): colour rasters carry 1 - C, 1 - M, 1 - Y and alpha; K rasters carry
// 1 - K in lanes 0..2 and alpha. The transforms themselves work on ink amounts 0..1.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "color/color.h"
#include "raster/raster.h"

namespace cmyk {

inline constexpr size_t PROFILE_SIZE = 334608;
// The built-in output profile, embedded unchanged in CMYK exports and PSD files.
extern const std::span<const std::uint8_t, PROFILE_SIZE> PROFILE_BYTES;

// The parsed built-in profile (parsed on first use, kept for the process); null only if the bytes are broken.
color::IccHandle profile();

// One space's pair of float transforms. Both take and give ink amounts as 0..1 (the lcms2 scale of 0..100 is
// handled inside). A run fails when a transform is missing or the slices do not hold the same pixel count.
struct CmykTransforms {
  color::IccTransform rgb_to_cmyk;
  color::IccTransform cmyk_to_rgb;

  // rgb: 3 floats a pixel; ink: 4 floats a pixel.
  bool run_rgb_to_cmyk(std::span<const float> rgb, std::span<float> ink) const;
  bool run_cmyk_to_rgb(std::span<const float> ink, std::span<float> rgb) const;
};

// The space's transform pair, built once on first use; later calls take no lock.
const CmykTransforms& transforms(Space space);

// CMY light values and a K light value to RGB of the space, clamped to 0..1 (black when the run fails).
std::array<float, 3> to_rgb_color(const std::array<float, 3>& cmy, float k, Space space);
// RGB of the space to the light values 1 - C, 1 - M, 1 - Y, 1 - K, unclamped (paper when the run fails).
std::array<float, 4> from_rgb_color(const std::array<float, 3>& rgb, Space space);

inline constexpr int GPU_GRID_NODES = 17;
inline constexpr size_t GPU_GRID_FLOATS = 17 * 17 * 17 * 17 * 3;
// RGB of the space at 17^4 light-value nodes, cyan fastest and black slowest; built once per space.
const std::vector<float>& gpu_grid(Space space);

// Colour raster (and optional K raster of the same size) to RGB of the space; alpha from the colour raster.
RasterRgba16 image_to_rgb(const RasterRgba16& colour, const RasterRgba16* k, Space space);
RasterRgbaF32 image_to_rgb(const RasterRgbaF32& colour, const RasterRgbaF32* k, Space space);

// RGB raster of the space to (colour raster, K raster).
std::pair<RasterRgba16, RasterRgba16> image_from_rgb_with_k(const RasterRgba16& rgb, Space space);
std::pair<RasterRgbaF32, RasterRgbaF32> image_from_rgb_with_k(const RasterRgbaF32& rgb, Space space);

// Composite channels as 16-bit planes for loading a channel as the selection.
RasterU16 luminance_plane(const RasterRgbaF32& composite);
RasterU16 channel_plane(const RasterRgbaF32& composite, const RasterRgbaF32* k_lane, unsigned channel);

}  // namespace cmyk
