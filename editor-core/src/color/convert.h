#pragma once
// Whole rasters between spaces and profiles, and RGB rasters to display rows.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "color/icc.h"
#include "color/space.h"
#include "raster/raster.h"

namespace color {

// Space conversion of RGBA rasters, alpha untouched. `relative`: ICC relative colorimetric with channels clipped
// to 0..1; otherwise the matrix with the Oklab gamut fit. The same space gives a raster sharing every tile. A
// space outside 0..3, or an ICC transform the colour engine cannot make, fails with `Unsupported`. Tiles are
// converted once per distinct buffer, and a tile whose turn comes after the current job was cancelled stays
// unconverted.
Result<RasterRgbaF32> image_between_spaces(const RasterRgbaF32& src, Space from, Space to, bool relative);
Result<RasterRgba16> convert_space_tiles(const RasterRgba16& src, Space from, Space to, bool relative);
Result<RasterRgba16> image_between_spaces_icc(const RasterRgba16& src, Space from, Space to);
// Between two ICC profiles (an embedded profile of a file, say); none when no transform can be made.
std::optional<RasterRgba16> convert_icc_tiles(const RasterRgba16& src, IccHandle from, IccHandle to);

// RGB encoded in `space` (alpha straight) to dithered 8-bit sRGB RGBA rows, width x height x 4 bytes.
std::vector<uint8_t> display_rgb_rows_rgba8(const RasterRgbaF32& rgb, Space space, bool warn);
std::vector<uint8_t> display_rgb_rows_rgba8(const RasterRgba16& rgb, Space space, bool warn);

}  // namespace color
