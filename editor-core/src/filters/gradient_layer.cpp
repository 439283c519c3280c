/*
 * Turns gradient parameters into painted planes: the stops are sampled into tables, the line is
 * scaled to the planes' resolution, and the tile kernels lay the result over the pixels and K
 * plane, or over the mask. The render begins from a copy of the input planes and replaces just
 * those it paints, so an early return hands the rest back as they came.
 */
#include "filters/gradient_layer.h"

#include <algorithm>
#include <cmath>

#include "raster/region_edits.h"

namespace gradient {

GradientTables layer_tables(const Gradient& g, Mode mode, Space space, bool transparency, bool mask_target) {
  // Normalising comes first because sampling needs non-empty stop lists.
  const std::vector<std::array<float, 4>> colors = gradient_color_table(g.normalized());
  GradientTables t;
  t.luma = luma_table(colors);
  t.alpha = alpha_table(colors, transparency);
  if (mask_target) {
    // A mask takes the luminance only; the colour table is filled so the kernels see complete tables.
    t.colors.assign(colors.size(), {0.0f, 0.0f, 0.0f});
    return t;
  }
  t.colors = colors_to_mode(colors, mode, space);
  if (mode == Mode::Cmyk) t.k = colors_to_k_light(colors, space);
  return t;
}

namespace {

// Only the end points scale; ratio is relative to the line and holds at any size. At scale 0.25 a
// start of (400, 80) becomes (100, 20).
GradientGeometry geometry_at(const GradientParams& p, float scale) {
  GradientGeometry g;
  g.start_x = p.start[0] * scale;
  g.start_y = p.start[1] * scale;
  g.end_x = p.end[0] * scale;
  g.end_y = p.end[1] * scale;
  g.ratio = p.ratio;
  g.shape = static_cast<GradientShape>(std::min<uint8_t>(p.shape, 4));
  g.reverse = p.reverse;
  return g;
}

template <class T>
Raster<T> with_tiles(const Raster<T>& like, std::vector<Tile<T>> tiles) {
  Raster<T> r = like;
  r.tiles = std::move(tiles);
  return r;
}

}  // namespace

GradientPlanes render_planes(const GradientPlanes& original, bool mask_target, const GradientParams& params,
                             Mode mode, Space space, const RasterU16* coverage, float scale) {
  GradientPlanes out = original;
  const float s = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
  GradientStyle style;
  // std::clamp lets NaN through, so NaN is caught first and becomes zero opacity.
  style.opacity = std::isnan(params.opacity) ? 0.0f : std::clamp(params.opacity, 0.0f, 1.0f);
  // An out-of-range number falls back to mode 0, not to the nearest valid one.
  style.blend = params.blend <= 25 ? params.blend : 0;
  style.transparency = params.transparency;
  style.dither = params.dither;
  const GradientGeometry geometry = geometry_at(params, s);
  const GradientTables tables = layer_tables(params.gradient, mode, space, params.transparency, mask_target);

  if (mask_target) {
    if (!original.mask) return out;
    const RasterU16& m = *original.mask;
    out.mask = with_tiles(m, render_mask(m.tiles, m.width, m.height, m.tiles_x, style, coverage, geometry, tables, s));
    return out;
  }
  if (!original.pixels) return out;
  const RasterRgba16& px = *original.pixels;
  const ChannelFlags flags{params.channels[0] != 0, params.channels[1] != 0, params.channels[2] != 0,
                           params.channels[3] != 0};
  // With black alone set, the colour render is skipped and the K plane below can still change.
  if (flags.red || flags.green || flags.blue) {
    RasterRgba16 painted =
        with_tiles(px, render_pixels(px.tiles, px.width, px.height, px.tiles_x, style, coverage, geometry, tables, s));
    // With one channel shown only that one changes; the others (and alpha) come back from the original.
    restore_channels_from(painted, px, flags, PixelRect{0, 0, px.width, px.height});
    out.pixels = std::move(painted);
  }
  // The k table is filled for CMYK only, so other modes leave the K plane as it was.
  if (original.k_plane && original.k_plane->same_size(px) && flags.black && tables.k) {
    const RasterRgba16& k = *original.k_plane;
    out.k_plane =
        with_tiles(k, render_k_plane(k.tiles, k.width, k.height, k.tiles_x, style, coverage, geometry, tables, s));
  }
  return out;
}

}  // namespace gradient
