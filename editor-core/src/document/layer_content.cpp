// Changes to what layers contain without rearranging them: the flip inside a selection, the shift of layers,
// geometry edits recorded on raw layers, and the conversion of the document to another RGB space.
#include <algorithm>

#include "base/core_log.h"
#include "color/color.h"
#include "document/document.h"
#include "raster/raster_geometry.h"
#include "raster/region_edits.h"

namespace {

// The selection plane with the rectangle mirrored; outside it the plane keeps its tiles.
RasterU16 mirror_plane_in_rect(const RasterU16& plane, PixelRect r, bool horizontal) {
  RasterU16 out = plane;
  const std::vector<size_t> slots = plane.tiles_in_rect(r);
  pool::parallel_for(slots.size(), [&](size_t k) {
    const size_t t = slots[k];
    const uint64_t tx = t % plane.tiles_x, ty = t / plane.tiles_x;
    const uint64_t xs = std::max(r.x0, tx * TILE_SIDE), xe = std::min(r.x1, tx * TILE_SIDE + TILE_SIDE);
    const uint64_t ys = std::max(r.y0, ty * TILE_SIDE), ye = std::min(r.y1, ty * TILE_SIDE + TILE_SIDE);
    uint16_t* buf = out.tiles[t].make_mut();
    for (uint64_t y = ys; y < ye; ++y)
      for (uint64_t x = xs; x < xe; ++x) {
        const uint64_t mx = horizontal ? r.x0 + r.x1 - 1 - x : x;
        const uint64_t my = horizontal ? y : r.y0 + r.y1 - 1 - y;
        buf[(y - ty * TILE_SIDE) * TILE_SIDE + (x - tx * TILE_SIDE)] = plane.pixel_at(mx, my);
      }
  });
  return out;
}

}  // namespace

std::optional<RasterU16> Document::flip_layer_in_selection(bool horizontal, std::optional<SelectionBounds> selection,
                                                           ChannelFlags channels, std::array<float, 3> colour,
                                                           float black) {
  Layer* layer = active_layer();
  if (!layer || layer->raw) return std::nullopt;
  // A selection plane of another size counts as no selection.
  if (selection && (!selection->plane || selection->plane->width != width || selection->plane->height != height))
    selection.reset();
  PixelRect r{0, 0, width, height};
  if (selection) {
    r = {selection->bounds.x0, selection->bounds.y0, std::min(width, selection->bounds.x1),
         std::min(height, selection->bounds.y1)};
    if (r.empty()) return std::nullopt;
  }
  const RasterU16* sel = selection ? selection->plane : nullptr;
  const bool all_four = channels.all_four();
  const bool any_lane = channels.red || channels.green || channels.blue;
  const float bg[3] = {colour[0], colour[1], colour[2]};
  // Planes of another size than the document are left alone: the rectangle is in document pixels.
  if (RasterRgba16* px = layer->pixels(); px && any_lane && px->width == width && px->height == height)
    *px = flip_in_selection(*px, r, horizontal, sel, channels, all_four, bg);
  if (channels.black && layer->is_pixels() && layer->k_plane && layer->k_plane->width == width &&
      layer->k_plane->height == height) {
    const float k[3] = {black, black, black};
    *layer->k_plane = flip_in_selection(*layer->k_plane, r, horizontal, sel, ChannelFlags{}, all_four, k);
  }
  if (!selection && all_four && layer->mask) {
    RasterU16& m = *layer->mask;
    m = plane_flipped_in_rect(m, PixelRect{0, 0, m.width, m.height}, horizontal, m.width, m.height);
    layer->mask_parts.clear();
  }
  if (!selection) return std::nullopt;
  return mirror_plane_in_rect(*sel, r, horizontal);
}

void Document::offset_layers(std::span<const uint64_t> ids, int64_t dx, int64_t dy) {
  if (dx == 0 && dy == 0) return;
  std::vector<uint64_t> moved;
  for (const IndexRange& range : index_ranges_of(layers, ids)) {
    for (size_t i = range.start; i < range.end; ++i) {
      Layer& l = layers[i];
      if (RasterRgba16* px = l.pixels()) *px = shifted(*px, dx, dy);
      if (l.k_plane) *l.k_plane = shifted(*l.k_plane, dx, dy);
      if (l.mask && l.mask->width > 0 && l.mask->height > 0) {
        const RasterU16& old = *l.mask;
        const int64_t mw = static_cast<int64_t>(old.width), mh = static_cast<int64_t>(old.height);
        // The mask's edges extend into the uncovered area.
        RasterU16 m = from_fn<uint16_t>(old.width, old.height, uint16_t{0xFFFF}, [&](uint64_t x, uint64_t y) {
          const int64_t sx = std::clamp<int64_t>(static_cast<int64_t>(x) - dx, 0, mw - 1);
          const int64_t sy = std::clamp<int64_t>(static_cast<int64_t>(y) - dy, 0, mh - 1);
          return old.pixel_at(static_cast<uint64_t>(sx), static_cast<uint64_t>(sy));
        });
        share_uniform_tiles(m);
        l.mask = std::move(m);
      }
      for (MaskPart& part : l.mask_parts)
        part = MaskShape::drag_handle(part, MaskHandle::Whole, 0, {0.0f, 0.0f},
                                      {static_cast<float>(dx), static_cast<float>(dy)});
      moved.push_back(l.id);
    }
  }
  record_raw_geometry(moved, GeomOp::shift(dx, dy), width, height);
}

void Document::record_raw_geometry(std::span<const uint64_t> ids, const GeomOp& op, uint64_t width_before,
                                   uint64_t height_before) {
  for (Layer& l : layers) {
    if (!l.raw || std::find(ids.begin(), ids.end(), l.id) == ids.end()) continue;
    const uint64_t before = develop_key(*l.raw, mode, space, width_before, height_before);
    l.raw->geometry.push_back(op);
    // Pixels changed together with the geometry still show the current development.
    if (l.raw->developed_key == before) l.raw->developed_key = develop_key(*l.raw, mode, space, width, height);
  }
}

void Document::convert_profile(Space to, uint8_t intent) {
  if (space == to) return;
  if (mode == Mode::Rgb) {
    for (Layer& l : layers)
      if (RasterRgba16* px = l.pixels()) {
        // No error path here: a layer that cannot be converted keeps its pixels, and the log says so.
        auto converted = color::convert_space_tiles(*px, space, to, intent != 0);
        if (converted)
          *px = std::move(*converted);
        else
          core_log("profile conversion: layer left unconverted: " + converted.error().message);
      }
  }
  space = to;
}
