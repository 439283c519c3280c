/*
 * Takes a mode's values to sRGB for display and picked sRGB colours back to a mode's lanes. Each
 * path passes through RGB encoded in the document's space, with CMYK branching off to `cmyk` and
 * the other modes using to_rgb and from_rgb.
 */
#include "color/mode_display.h"

#include "base/numeric.h"
#include "color/cmyk.h"
#include "color/color.h"
#include "color/mode_convert.h"

namespace mode {

std::vector<uint8_t> display_rgba8_with(const RasterRgbaF32& raster, const RasterRgbaF32* k_plane, Mode mode,
                                        Space space, bool warn) {
  const RasterRgbaF32 rgb =
      mode == Mode::Cmyk ? cmyk::image_to_rgb(raster, k_plane, space) : image_to_rgb(raster, mode, space);
  return color::display_rgb_rows_rgba8(rgb, space, warn);
}

Vec3 document_to_display(const Vec3& colour, std::optional<float> k, Mode mode, Space space) {
  Vec3 rgb =
      mode == Mode::Cmyk ? cmyk::to_rgb_color(colour, k.value_or(1.0f), space) : to_rgb(colour, mode, space);
  // RGB of the sRGB space is display-encoded already. Other spaces go through XYZ, and the clamp
  // below cuts each channel on its own.
  if (color::space_index(space) == 0) return rgb;
  const Vec3 xyz = color::decode_to_xyz(rgb, space);
  const Vec3 lin = color::mul(color::space_data(Space::Srgb).from_xyz, xyz);
  return {clamp01(color::srgb_encode(lin[0])), clamp01(color::srgb_encode(lin[1])),
          clamp01(color::srgb_encode(lin[2]))};
}

Vec3 picked_to_document(const Vec3& srgb, Mode mode, Space space) {
  const Vec3 c = color::srgb_to_space(srgb, space);
  if (mode == Mode::Cmyk) {
    const std::array<float, 4> ink = cmyk::from_rgb_color(c, space);
    // The fourth value is dropped here; color_to_k_light returns it from the same conversion.
    return {ink[0], ink[1], ink[2]};
  }
  return from_rgb(c, mode, space);
}

float color_to_k_light(const Vec3& srgb, Space space) {
  return cmyk::from_rgb_color(color::srgb_to_space(srgb, space), space)[3];
}

}  // namespace mode
