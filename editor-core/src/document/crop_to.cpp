/*
 * Crops a document by handing the frame to the transform functions. crop_to snaps the frame once
 * and puts every layer's pixels, K plane and mask and every channel through that same frame, so
 * the rasters and the new document size agree. Only then does it reset the cache and record the
 * crop as a geometry edit. drop_raw_source is separate: it turns a raw layer into a plain one.
 */
#include "document/crop_to.h"

#include <algorithm>
#include <cmath>

#include "transform/rotated_crop.h"

namespace {

transform::RotatedFrame rotated(const CropFrame& f) { return {f.center_x, f.center_y, f.width, f.height, f.angle}; }

}  // namespace

std::pair<uint64_t, uint64_t> crop_output_size(const CropFrame& f) { return transform::frame_output_size(rotated(f)); }

CropFrame effective_crop_frame(const CropFrame& f) {
  const transform::RotatedFrame e = transform::snapped_frame(rotated(f));
  CropFrame out;
  out.center_x = e.center_x;
  out.center_y = e.center_y;
  out.width = e.width;
  out.height = e.height;
  out.angle = e.angle;
  return out;
}

// Compares exactly, after snapping: a 100 x 50 image needs angle 0, size 100 x 50 and centre (50,
// 25). A NaN in the frame compares unequal and gives false.
bool crop_is_whole_image(const CropFrame& frame, uint64_t width, uint64_t height) {
  const CropFrame e = effective_crop_frame(frame);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return e.angle == 0.0f && e.width == w && e.height == h && e.center_x == w / 2.0f && e.center_y == h / 2.0f;
}

RasterRgba16 crop_rotated_rgba(const RasterRgba16& src, const CropFrame& frame) {
  return transform::crop_rotated_rgba(src, rotated(frame));
}

RasterU16 crop_rotated_plane(const RasterU16& src, const CropFrame& frame) {
  return transform::crop_rotated_plane(src, rotated(frame));
}

void Document::crop_to(const GeomOp::CropRect& frame) {
  const CropFrame f = effective_crop_frame(frame);
  const auto [w, h] = crop_output_size(f);
  for (Layer& l : layers) {
    if (RasterRgba16* px = l.pixels()) {
      *px = crop_rotated_rgba(*px, f);
      if (l.k_plane) *l.k_plane = crop_rotated_rgba(*l.k_plane, f);
    }
    if (l.mask) *l.mask = crop_rotated_plane(*l.mask, f);
    l.mask_parts.clear();
  }
  for (Channel& c : channels) c.plane = crop_rotated_plane(c.plane, f);
  // The old size is kept because record_raw_geometry needs it after width and height are
  // overwritten.
  const uint64_t w0 = width, h0 = height;
  width = w;
  height = h;
  cache.reset();
  std::vector<uint64_t> ids;
  for (const Layer& l : layers) ids.push_back(l.id);
  GeomOp op;
  op.kind = GeomOp::Kind::CropTo;
  // Records the snapped frame, the one the pixels were cut with.
  op.crop_to = f;
  record_raw_geometry(ids, op, w0, h0);
}

bool drop_raw_source(std::vector<Layer>& layers, uint64_t id) {
  for (Layer& l : layers) {
    if (l.id != id) continue;
    if (!l.raw) return false;
    l.raw.reset();  // source, settings, geometry edits and shown key go; the pixels stay
    return true;
  }
  return false;
}
