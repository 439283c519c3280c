/*
 * Restores the earlier pixels inside a box after an edit, tile by tile, letting one colour channel
 * keep its new values.
 */
#include "features/paint/channel_keep.h"

#include <algorithm>

void give_back_channels(RasterRgba16& px, const RasterRgba16& before, PixelRect box, uint8_t channel) {
  if (!px.same_size(before)) return;
  box.x1 = std::min(box.x1, px.width);
  box.y1 = std::min(box.y1, px.height);
  if (box.empty()) return;
  for (size_t ti : px.tiles_in_rect(box)) {
    // A shared buffer means the edit never wrote this tile, so there is nothing to restore.
    if (px.tiles[ti].same_buffer(before.tiles[ti])) continue;
    const uint64_t left = (ti % px.tiles_x) << TILE_SHIFT, top = (ti / px.tiles_x) << TILE_SHIFT;
    const uint64_t x0 = std::max(box.x0, left), x1 = std::min(box.x1, left + TILE_SIDE);
    const uint64_t y0 = std::max(box.y0, top), y1 = std::min(box.y1, top + TILE_SIDE);
    Rgba16* out = px.tiles[ti].make_mut();
    const Rgba16* in = before.tiles[ti].data();
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        const size_t i = RasterRgba16::element_index(x, y);
        // Starts from the whole earlier pixel: with channel 1, only g is then taken from the edit.
        Rgba16 v = in[i];
        if (channel == 0) v.r = out[i].r;
        if (channel == 1) v.g = out[i].g;
        if (channel == 2) v.b = out[i].b;
        out[i] = v;
      }
  }
}
