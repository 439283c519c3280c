// Image size (Lanczos resampling of every raster) and canvas size (every raster placed in a new canvas).
#include <algorithm>

#include "document/document.h"
#include "raster/lanczos.h"
#include "raster/raster_geometry.h"

namespace {
// The same range as edits::image_side, so path scaling and raster sizes agree.
uint64_t side(uint64_t v) { return std::clamp<uint64_t>(v, 1, 30000); }

std::vector<uint64_t> all_ids(const Document& d) {
  std::vector<uint64_t> ids;
  for (const Layer& l : d.layers) ids.push_back(l.id);
  return ids;
}
}  // namespace

void Document::resize_image(uint64_t new_width, uint64_t new_height) {
  // Limited before the comparison, so a request that ends up at the present size does no
  // resampling.
  new_width = side(new_width), new_height = side(new_height);
  if (new_width == width && new_height == height) return;
  for (Layer& l : layers) {
    // Every raster is brought to the new document size, whatever size it had, rather than scaled
    // by a factor.
    if (RasterRgba16* px = l.pixels()) {
      *px = transform::lanczos_resize_rgba(*px, new_width, new_height);
      if (l.k_plane) *l.k_plane = transform::lanczos_resize_rgba(*l.k_plane, new_width, new_height);
    }
    if (l.mask) *l.mask = transform::lanczos_resize_plane(*l.mask, new_width, new_height);
    l.mask_parts.clear();
  }
  for (Channel& c : channels) c.plane = transform::lanczos_resize_plane(c.plane, new_width, new_height);
  const uint64_t w0 = width, h0 = height;
  width = new_width, height = new_height;
  cache.reset();
  record_raw_geometry(all_ids(*this), GeomOp::scale(new_width, new_height), w0, h0);
}

void Document::resize_canvas(uint64_t new_width, uint64_t new_height, int64_t off_x, int64_t off_y, CanvasFill fill,
                             std::string fill_name) {
  const uint64_t W = side(new_width), H = side(new_height);
  if (off_x == 0 && off_y == 0 && W == width && H == height) return;
  for (Layer& l : layers) {
    if (RasterRgba16* px = l.pixels()) {
      *px = reframe_rgba(*px, W, H, off_x, off_y, Rgba16{});
      if (l.k_plane) *l.k_plane = reframe_rgba(*l.k_plane, W, H, off_x, off_y, Rgba16{});
    }
    // Uncovered area gets the full value in masks but zero in the channels below.
    if (l.mask) *l.mask = reframe_plane(*l.mask, W, H, off_x, off_y, 65535);
    l.mask_parts.clear();
  }
  for (Channel& c : channels) c.plane = reframe_plane(c.plane, W, H, off_x, off_y, 0);
  const uint64_t w0 = width, h0 = height;
  width = W, height = H;
  cache.reset();
  GeomOp crop_to;
  crop_to.kind = GeomOp::Kind::CropTo;
  // The canvas is expressed as an unrotated crop frame whose centre is given in old coordinates.
  // Growing 100 x 100 to 200 x 100 with an offset of (50, 0) gives the centre (100 - 50, 50 - 0) =
  // (50, 50), the middle of the old image.
  crop_to.crop_to = {static_cast<float>(W) * 0.5f - static_cast<float>(off_x),
                     static_cast<float>(H) * 0.5f - static_cast<float>(off_y), static_cast<float>(W),
                     static_cast<float>(H), 0.0f};
  record_raw_geometry(all_ids(*this), crop_to, w0, h0);

  // True when the old image still reaches all four edges of the new canvas, so there is nothing to
  // fill. An old width of 100 at offset -10 reaches 90 and covers a canvas 80 wide; at offset -30
  // it reaches 70 and does not.
  const bool covered = off_x <= 0 && off_y <= 0 && off_x + static_cast<int64_t>(w0) >= static_cast<int64_t>(W) &&
                       off_y + static_cast<int64_t>(h0) >= static_cast<int64_t>(H);
  if (!fill.enabled || covered) return;
  // Limits to 0..1 and rounds to 16 bits: 0.5 gives 32768, and 1.0 gives 65535.5, which the outer
  // limit brings back to 65535.
  auto q = [](float v) {
    return static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, std::min(1.0f, std::max(0.0f, v)) * 65535.0f + 0.5f)));
  };
  // A blank raster of the old size is placed in the new canvas with the fill colour around it, so
  // the new layer has colour only where the old image does not reach.
  const RasterRgba16 old_area = RasterRgba16::filled_rgba16(w0, h0, Rgba16{});
  Layer layer;
  layer.name = std::move(fill_name);
  layer.kind = reframe_rgba(old_area, W, H, off_x, off_y,
                            Rgba16{q(fill.colour[0]), q(fill.colour[1]), q(fill.colour[2]), 65535});
  if (mode == Mode::Cmyk) {
    const uint16_t k = q(fill.colour[3]);
    layer.k_plane = reframe_rgba(old_area, W, H, off_x, off_y, Rgba16{k, k, k, 65535});
  }
  layer.id = next_id++;
  const bool had_layers = !layers.empty();
  layers.insert(layers.begin(), std::move(layer));
  // The insertion at the front moves every index up by one; this keeps the same layer active.
  if (had_layers) active += 1;
}
