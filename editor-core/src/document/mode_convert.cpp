/*
 * Converts the layers of a document from one mode and space to another. convert_document hands
 * every layer the document's old mode and space and stores the new ones only after the last layer.
 * In Layer::convert_mode an adjustment layer changes its settings and stops there; for other
 * layers a mode change bakes the scan first, then the pixels go to RGB, across spaces and into the
 * target mode. k_plane is read on the way out of Cmyk and written on the way into it.
 */
#include "document/mode_convert.h"

#include <cmath>
#include <utility>

#include "adjust/curves.h"
#include "base/core_log.h"
#include "base/numeric.h"

namespace {

// Clamped after encoding, so a colour outside s is cut channel by channel: a lane that encodes to
// 1.2 becomes 1.
color::Vec3 xyz_to_space(const color::Vec3& xyz, Space s) {
  const color::SpaceData& d = color::space_data(s);
  const color::Vec3 lin = color::mul(d.from_xyz, xyz);
  return {clamp01(color::curve_encode(d.curve, lin[0])), clamp01(color::curve_encode(d.curve, lin[1])),
          clamp01(color::curve_encode(d.curve, lin[2]))};
}

}  // namespace

namespace document {

// The prepared scan works on sRGB values, so lanes of another space go to sRGB before apply and
// return after it.
color::Vec3 positive(const color::Vec3& lanes, const PreparedScan& prepared, Mode m, Space space) {
  color::Vec3 rgb = mode::to_rgb(lanes, m, space);
  if (space != Space::Srgb) rgb = xyz_to_space(color::decode_to_xyz(rgb, space), Space::Srgb);
  const std::array<float, 3> shown = prepared.apply({rgb[0], rgb[1], rgb[2]});
  color::Vec3 p = {shown[0], shown[1], shown[2]};
  if (space != Space::Srgb) p = xyz_to_space(color::decode_to_xyz(p, Space::Srgb), space);
  return mode::from_rgb(p, m, space);
}

}  // namespace document

void Layer::bake_scan(Mode m, Space space) {
  Layer& layer = *this;
  // A moved-from optional still counts as filled; the reset below is what takes the scan off the
  // layer.
  std::optional<Scan> taken = std::move(layer.scan);
  layer.scan.reset();
  if (!taken) return;
  const bool was_shown = layer.scan_shown;
  layer.scan_shown = true;
  // A scan that was not shown has nothing to bake: pixels and raw source stay.
  if (!was_shown) {
    if (layer.raw) layer.raw->scan_mode = 0;
    return;
  }
  const std::shared_ptr<const PreparedScan> prepared = taken->prepare();
  if (RasterRgba16* px = layer.pixels(); px && prepared) {
    *px = mode::map_colour_lanes(*px, [&](const color::Vec3& c) { return document::positive(c, *prepared, m, space); });
  }
  layer.raw.reset();
}

void Layer::convert_mode(Mode from_mode, Space from_space, Mode to_mode, Space to_space) {
  Layer& layer = *this;
  if (from_mode == to_mode && from_space == to_space) return;
  if (Adjustments* adj = layer.adjustments()) {
    *adj = adjustments_for_mode(*adj, from_mode, to_mode);
    return;
  }
  // Baked with the old mode and space, because the pixels are still encoded in them here.
  if (from_mode != to_mode) layer.bake_scan(from_mode, from_space);
  RasterRgba16* px = layer.pixels();
  if (!px) return;
  // Between two non-RGB modes the way goes through ProPhoto RGB, whatever the spaces.
  if (from_mode != Mode::Rgb && to_mode != Mode::Rgb) from_space = to_space = Space::ProPhoto;

  if (from_mode == Mode::Cmyk) {
    // A K plane of another size than the pixels is passed over.
    const RasterRgba16* k = layer.k_plane && layer.k_plane->same_size(*px) ? &*layer.k_plane : nullptr;
    *px = cmyk::image_to_rgb(*px, k, from_space);
  } else if (from_mode == Mode::Gray || from_mode == Mode::Lab) {
    *px = mode::image_to_rgb(*px, from_mode, from_space);
  }
  if (from_space != to_space) {
    // No error path here: the layer keeps its pixels in the old space, and the log says so.
    auto converted = color::convert_space_tiles(*px, from_space, to_space, true);
    if (converted)
      *px = std::move(*converted);
    else
      core_log("mode conversion: layer left unconverted: " + converted.error().message);
  }
  if (to_mode == Mode::Cmyk) {
    auto [colour, black] = cmyk::image_from_rgb_with_k(*px, to_space);
    *px = std::move(colour);
    layer.k_plane = std::move(black);
  } else if (to_mode == Mode::Gray || to_mode == Mode::Lab) {
    *px = mode::image_from_rgb(*px, to_mode, to_space);
  }
  // A change of space within Cmyk keeps the plane just written above; every other target mode
  // drops it.
  if (to_mode != Mode::Cmyk) layer.k_plane.reset();
}

namespace mode {

void convert_document(Document& document, Mode to_mode, Space to_space) {
  for (Layer& layer : document.layers) layer.convert_mode(document.mode, document.space, to_mode, to_space);
  document.mode = to_mode;
  document.space = to_space;
}

}  // namespace mode
