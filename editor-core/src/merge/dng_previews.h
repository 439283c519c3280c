#pragma once
// The pictures a written linear DNG carries besides its pixels: a JPEG of the developed photo and a small 8-bit
// thumbnail, both made from one display-ready raster. The merge's DNG and the negative of a black-and-white
// development embed them alike.
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/raster.h"

namespace merge {

struct DngPreviews {
  std::vector<uint8_t> jpeg;
  std::vector<uint8_t> thumbnail;  // 8-bit RGB, row by row
  uint64_t width = 0, height = 0;
  uint64_t thumb_width = 0, thumb_height = 0;
};

inline constexpr int PREVIEW_QUALITY = 85;
inline constexpr uint64_t THUMBNAIL_SIDE = 256;

// A side scaled by s, rounded half away from zero in 32-bit floats and kept at least 1.
uint64_t scaled_side(float s, uint64_t side);

// From a raster of display-ready values in 0..1 (at least one pixel): the JPEG of its 8-bit RGB and the box-mean
// thumbnail of at most 256 pixels a side; none when the JPEG cannot be encoded.
std::optional<DngPreviews> encode_dng_previews(const RasterRgbaF32& developed);

}  // namespace merge
