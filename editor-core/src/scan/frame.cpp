/*
 * Brings a raster to sRGB floats, mode before space because the later step works on RGB; a failed
 * space conversion leaves the pixels in the document's space.
 */
#include "scan/frame.h"

#include "color/convert.h"
#include "color/mode_convert.h"

namespace scan {

RasterRgbaF32 frame_to_srgb(const RasterRgba16& raster, Mode mode, Space space) {
  RasterRgbaF32 rgb = to_rgba_f32(raster);
  if (mode == Mode::Gray || mode == Mode::Lab) rgb = mode::image_to_rgb(rgb, mode, space);
  if (space != Space::Srgb) {
    Result<RasterRgbaF32> moved = color::image_between_spaces(rgb, space, Space::Srgb, false);
    if (moved) rgb = std::move(*moved);
  }
  return rgb;
}

}  // namespace scan
