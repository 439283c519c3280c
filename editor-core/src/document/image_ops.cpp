// Whole-image geometry: flip, quarter turns and crop of every raster of the document, with the matching edit
// recorded on raw layers.
#include <algorithm>

#include "document/document.h"
#include "raster/raster_geometry.h"
#include "raster/region_edits.h"

namespace {

// Applies the transforms to every raster of the document at its own size.
template <class Pixels, class Plane>
void transform_rasters(Document& d, Pixels&& pixels, Plane&& plane) {
  // Pixels and K plane go through the same function, so they stay aligned; masks and channels use
  // its single-plane counterpart. Each raster is handled at its own size, but the document's width
  // and height are left to the caller.
  for (Layer& l : d.layers) {
    if (RasterRgba16* px = l.pixels()) {
      *px = pixels(*px);
      if (l.k_plane) *l.k_plane = pixels(*l.k_plane);
    }
    if (l.mask) *l.mask = plane(*l.mask);
    // The parts hold positions in the old geometry; the transformed raster is what remains of the
    // mask.
    l.mask_parts.clear();
  }
  for (Channel& c : d.channels) c.plane = plane(c.plane);
  d.cache.reset();
}

std::vector<uint64_t> all_ids(const Document& d) {
  std::vector<uint64_t> ids;
  ids.reserve(d.layers.size());
  for (const Layer& l : d.layers) ids.push_back(l.id);
  return ids;
}

}  // namespace

void Document::flip(bool horizontal) {
  transform_rasters(
      *this,
      [&](const RasterRgba16& r) {
        return flipped_in_rect(r, PixelRect{0, 0, r.width, r.height}, horizontal, r.width, r.height);
      },
      [&](const RasterU16& r) {
        return plane_flipped_in_rect(r, PixelRect{0, 0, r.width, r.height}, horizontal, r.width, r.height);
      });
  record_raw_geometry(all_ids(*this), GeomOp::flip(horizontal), width, height);
}

void Document::rotate(bool clockwise) {
  transform_rasters(
      *this, [&](const RasterRgba16& r) { return rotated_quarter(r, clockwise); },
      [&](const RasterU16& r) { return plane_rotated_quarter(r, clockwise); });
  // record_raw_geometry needs the old size to tell whether a raw layer's development was current,
  // and reads the document's new size to renew its key. The size must therefore be changed before
  // that call, with the old one kept here.
  const uint64_t w0 = width, h0 = height;
  width = h0;
  height = w0;
  record_raw_geometry(all_ids(*this), GeomOp::rotate(clockwise), w0, h0);
}

void Document::crop_to_rect(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
  // In a 100 x 80 document, a crop from (90, 10) to (150, 60) is cut to x 90..100 and y 10..60 and
  // leaves 10 x 50. An empty result changes nothing, so the document never shrinks to zero.
  x0 = std::min(width, x0), y0 = std::min(height, y0), x1 = std::min(width, x1), y1 = std::min(height, y1);
  if (x0 >= x1 || y0 >= y1) return;
  transform_rasters(
      *this, [&](const RasterRgba16& r) { return cropped(r, x0, y0, x1, y1); },
      [&](const RasterU16& r) { return plane_cropped(r, x0, y0, x1, y1); });
  const uint64_t w0 = width, h0 = height;
  width = x1 - x0;
  height = y1 - y0;
  // The recorded rectangle is the limited one, in coordinates from before the crop.
  record_raw_geometry(all_ids(*this), GeomOp::crop_rect(x0, y0, x1, y1), w0, h0);
}
