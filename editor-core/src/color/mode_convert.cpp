/*
 * Runs to_rgb and from_rgb over whole rasters through map_colour_lanes, for 16-bit and f32 pixels
 * alike. Cmyk lanes are at most clamped here, never converted as inks, so CMYK callers need the
 * functions of `cmyk`.
 */
#include "color/mode_convert.h"

namespace mode {

RasterRgba16 image_to_rgb(const RasterRgba16& raster, Mode m, Space space) {
  return map_colour_lanes(raster, [&](const color::Vec3& c) { return to_rgb(c, m, space); });
}
RasterRgbaF32 image_to_rgb(const RasterRgbaF32& raster, Mode m, Space space) {
  return map_colour_lanes(raster, [&](const color::Vec3& c) { return to_rgb(c, m, space); });
}
RasterRgba16 image_from_rgb(const RasterRgba16& raster, Mode m, Space space) {
  return map_colour_lanes(raster, [&](const color::Vec3& c) { return from_rgb(c, m, space); });
}
RasterRgbaF32 image_from_rgb(const RasterRgbaF32& raster, Mode m, Space space) {
  return map_colour_lanes(raster, [&](const color::Vec3& c) { return from_rgb(c, m, space); });
}

}  // namespace mode
