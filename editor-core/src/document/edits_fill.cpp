// One colour laid onto the paint target through a coverage plane (the paint bucket, deleting in one channel).
#include <algorithm>

#include "document/edits.h"
#include "raster/region_edits.h"

namespace {

// The rectangle clamped to the plane and to every plane read with it, so nothing is read outside a grid.
template <TileElement T>
PixelRect clamp_to(PixelRect r, const Raster<T>& plane, const RasterF32& coverage, const RasterU16* selection) {
  // The width and height shared by all the planes limit each edge on its own: a 300 x 200 plane
  // under 256 x 256 coverage leaves w = 256 and h = 200. A rectangle that lies wholly outside
  // collapses to equal edges, and the callers then skip it.
  uint64_t w = std::min(plane.width, coverage.width), h = std::min(plane.height, coverage.height);
  if (selection) w = std::min(w, selection->width), h = std::min(h, selection->height);
  return {std::min(r.x0, w), std::min(r.y0, h), std::min(r.x1, w), std::min(r.y1, h)};
}

}  // namespace

namespace edits {

void apply_layer_edit(Session& session, const RasterF32& coverage, PixelRect rect, std::array<float, 3> colour,
                      float k, float mask_level, float opacity, ChannelFlags channels) {
  Document& d = session.document;
  Layer* layer = d.active_layer();
  const RasterU16* sel = session.selection_mask ? &*session.selection_mask : nullptr;
  if (layer) {
    const bool pixels_target = session.paint_target == 0;
    std::optional<RasterRgba16> kept;
    // The outer optional says whether a copy was taken, the inner one whether the layer had a K
    // plane at all. Putting it back can therefore also remove a K plane that this edit had to
    // create.
    std::optional<std::optional<RasterRgba16>> kept_k;
    if (pixels_target && !channels.all_four() && layer->is_pixels()) {
      kept = *layer->pixels();
      kept_k = layer->k_plane;
    }
    if (pixels_target) {
      if (d.mode == Mode::Cmyk) {
        // The K plane goes first because a missing one is created with the pixels' alpha. After
        // the colour fill that alpha would already be raised, and the new plane would take the
        // fill a second time.
        if (auto both = layer->pixels_and_k_plane_mut()) {
          RasterRgba16& kp = *both->second;
          const PixelRect r = clamp_to(rect, kp, coverage, sel);
          if (!r.empty()) paint_rgba16_through_coverage(kp, r, coverage, opacity, sel, k, k, k);
        }
      }
      if (RasterRgba16* px = layer->pixels()) {
        const PixelRect r = clamp_to(rect, *px, coverage, sel);
        if (!r.empty()) paint_rgba16_through_coverage(*px, r, coverage, opacity, sel, colour[0], colour[1], colour[2]);
      }
    } else if (layer->mask) {
      const PixelRect r = clamp_to(rect, *layer->mask, coverage, sel);
      if (!r.empty()) paint_plane_through_coverage(*layer->mask, r, coverage, opacity, sel, mask_level);
      // Painted pixels can no longer be described by gradient parts, so the parts go, even when
      // the clamped rectangle was empty.
      layer->mask_parts.clear();
    }
    if (kept) {
      RasterRgba16& px = *layer->pixels();
      // The paint call wrote all the colour lanes, so the switched-off ones are put back over the
      // whole raster. The K plane is swapped back as a whole.
      restore_channels_from(px, *kept, channels, PixelRect{0, 0, px.width, px.height});
      if (!channels.black) layer->k_plane = std::move(*kept_k);
    }
  }
  session.view_changed = true;
  session.panels_changed = true;
}

}  // namespace edits
