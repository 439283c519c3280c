#pragma once
// A panorama photo written as a 16-bit linear TIFF, the panorama tools' input in the panorama benchmarks: the
// half floats scaled by a half so that the brightest exposures stay below full scale.
#include <filesystem>

#include "io/image_writer.h"
#include "merge/pano_photo.h"
#include "raster/half_table.h"
#include "raster/raster.h"

inline bool write_linear_tiff(const std::filesystem::path& path, const merge::PanoPhoto& p) {
  RasterRgbaF32 r = RasterRgbaF32::zeroed(p.width, p.height);
  const float* half = half_table();
  for (uint64_t y = 0; y < p.height; ++y)
    for (uint64_t x = 0; x < p.width; ++x) {
      const uint16_t* s = &p.pixels[(y * p.width + x) * 3];
      r.pixel_mut(x, y) = {half[s[0]] * 0.5f, half[s[1]] * 0.5f, half[s[2]] * 0.5f, 1.0f};
    }
  return bool(io::write_tiff_file(path, r, nullptr, true, false, {}, std::nullopt));
}
