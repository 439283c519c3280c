/*
 * Renders a layer after a transform by resampling the lifted pixels over their base, sending the K
 * pair through the same call with the same bounds and parameters, and moving the mask by itself.
 * The restoring of hidden channels runs last, because it overwrites samples of the finished
 * pixels. The K split yields lifted and base rasters in the order the K pair of the render input
 * expects.
 */
#include "transform/layer_render.h"

#include "raster/pool.h"

namespace transform {

namespace {

std::pair<RasterRgba16, RasterRgba16> split_one(const RasterRgba16& plane, const RasterU16* coverage,
                                                bool all_channels, float fill_level) {
  const RasterU16* cov = coverage && coverage->same_size(plane) ? coverage : nullptr;
  if (all_channels) {
    if (cov) return lift_selection(plane, *cov);
    return {plane, RasterRgba16::filled_rgba16(plane.width, plane.height, Rgba16{})};
  }
  // Only the lifted half of the split is used here; the base is computed from the whole plane
  // instead of being the remainder.
  RasterRgba16 lifted = cov ? lift_selection(plane, *cov).first : plane;
  RasterRgba16 base = prepare_tiles(plane, cov, {fill_level, fill_level, fill_level}, {true, true, true});
  return {std::move(lifted), std::move(base)};
}

}  // namespace

TransformPlanes render_transformed_layer(TransformRenderInput in) {
  TransformPlanes out;
  out.pixels = resample_raster(in.lifted, in.bounds, in.base, in.params);
  if (in.k) out.k_plane = resample_raster(in.k->first, in.bounds, in.k->second, in.params);
  if (in.mask) out.mask = apply_layer_transform(*in.mask, in.params);
  if (in.unchanged) give_back_channels(out.pixels, *in.unchanged, in.channels);
  return out;
}

KSplit split_k_planes(const RasterRgba16& full, const RasterRgba16& reduced, const RasterU16* coverage_full,
                      const RasterU16* coverage_reduced, bool all_channels, float fill_level) {
  auto [lf, bf] = split_one(full, coverage_full, all_channels, fill_level);
  auto [lr, br] = split_one(reduced, coverage_reduced, all_channels, fill_level);
  return {std::move(lf), std::move(bf), std::move(lr), std::move(br)};
}

void give_back_channels(RasterRgba16& pixels, const RasterRgba16& before, const std::array<bool, 3>& channels) {
  // With all three flags set, alpha keeps its transformed value too.
  if (channels[0] && channels[1] && channels[2]) return;
  if (!pixels.same_size(before)) return;
  pool::parallel_for(pixels.tiles.size(), [&](size_t t) {
    // Equal identity means the tile is still the one in `before`, so there is nothing to restore
    // and no need to ask for a writable tile.
    if (pixels.tiles[t].identity() == before.tiles[t].identity()) return;
    Rgba16* p = pixels.tile_mut(t);
    const Rgba16* b = before.tiles[t].data();
    for (size_t i = 0; i < TILE_SAMPLES; ++i) {
      for (int k = 0; k < 3; ++k)
        if (!channels[k]) p[i][k] = b[i][k];
      // Alpha ignores the flags: {true, false, false} keeps the new red and takes the old green,
      // blue and alpha.
      p[i].a = b[i].a;
    }
  });
}

}  // namespace transform
