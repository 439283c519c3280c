/*
 * Edits rasters tile by tile on the thread pool, weighting each change by a coverage plane, a mask
 * or a selection. Painting writes into the target's tiles directly, whereas the mask edits build
 * new tiles and install them after the parallel pass. The selection flip reads from an untouched
 * source while it writes another raster, because a pixel's mirror partner may lie in a different
 * tile. Samples are blended as floats in 0 to 1 and rounded back to 16 bits.
 */
#include "raster/region_edits.h"

#include <algorithm>
#include <cmath>

// Region edits.

namespace {
struct TilePart {
  uint64_t xs, xe, ys, ye;
  bool empty() const { return xs >= xe || ys >= ye; }
};
// Cuts the rectangle to one tile, in raster coordinates. Without an overlap the start reaches or
// passes the end, which empty() reports; callers must test it before asking for a writable buffer.
TilePart tile_part(PixelRect r, uint64_t tx, uint64_t ty) {
  return {std::max(r.x0, tx * TILE_SIDE), std::min(r.x1, tx * TILE_SIDE + TILE_SIDE), std::max(r.y0, ty * TILE_SIDE),
          std::min(r.y1, ty * TILE_SIDE + TILE_SIDE)};
}

// The weight handed to paint is coverage times opacity times the optional mask. Coverage and mask
// are read at the target's own coordinates, so both must reach every pixel of the rectangle. Each
// job writes a single tile, so the jobs need no lock between them.
template <TileElement T, class Paint>
void paint_through_coverage(Raster<T>& target, PixelRect rect, const RasterF32& coverage, float opacity,
                            const RasterU16* mask, Paint&& paint) {
  pool::parallel_for(target.tiles.size(), [&](size_t t) {
    uint64_t tx = t % target.tiles_x, ty = t / target.tiles_x;
    TilePart p = tile_part(rect, tx, ty);
    if (p.empty()) return;
    T* buf = target.tiles[t].make_mut();
    for (uint64_t y = p.ys; y < p.ye; ++y) {
      for (uint64_t x = p.xs; x < p.xe; ++x) {
        float a = coverage.pixel_at(x, y) * opacity * (mask ? unorm16(mask->pixel_at(x, y)) : 1.0f);
        paint(buf[(y - ty * TILE_SIDE) * TILE_SIDE + (x - tx * TILE_SIDE)], a);
      }
    }
  });
}

bool mask_tile_all_zero(const Tile<uint16_t>& t) {
  const uint16_t* d = t.data();
  for (size_t i = 0; i < TILE_SAMPLES; ++i)
    if (d[i] != 0) return false;
  return true;
}

// Leaves the target unchanged when the mask has another size. Each job fills only its own slot in
// produced, and the target's tiles are replaced afterwards on the calling thread. Tiles under an
// all-zero mask are skipped, so step must mean "no change" at weight 0.
template <TileElement T, class Step>
void through_mask(Raster<T>& target, const RasterU16& mask, Step&& step) {
  if (!target.same_size(mask)) return;
  std::vector<std::optional<Tile<T>>> produced(target.tiles.size());
  pool::parallel_for(target.tiles.size(), [&](size_t t) {
    const Tile<uint16_t>& mt = mask.tiles[t];
    if (mask_tile_all_zero(mt)) return;
    Tile<T> fresh = Tile<T>::copy_of(target.tiles[t].data());
    T* d = fresh.make_mut();
    const uint16_t* m = mt.data();
    for (size_t j = 0; j < TILE_SAMPLES; ++j) step(d[j], unorm16(m[j]));
    produced[t] = std::move(fresh);
  });
  for (size_t t = 0; t < produced.size(); ++t)
    if (produced[t]) target.set_tile(t, std::move(*produced[t]));
}
}  // namespace

void paint_rgba16_through_coverage(RasterRgba16& target, PixelRect rect, const RasterF32& coverage, float opacity,
                                   const RasterU16* mask, float red, float green, float blue) {
  const float col[3] = {red, green, blue};
  paint_through_coverage(target, rect, coverage, opacity, mask, [&](Rgba16& px, float a) {
    // Also turns away NaN, and keeps A2 above zero for the division below.
    if (!(a > 0.0f)) return;
    float A = unorm16(px.a);
    // Source-over with straight alpha. At a = 0.5 over a transparent pixel A2 is 0.5 and the
    // colour comes out as exactly the paint colour; over an opaque one A2 is 1 and the colour is
    // the halfway mix.
    float A2 = a + A * (1.0f - a);
    for (int c = 0; c < 3; ++c) {
      float C = unorm16(px[c]);
      px[c] = quantize16((col[c] * a + C * A * (1.0f - a)) / A2);
    }
    px.a = quantize16(A2);
  });
}

void paint_plane_through_coverage(RasterU16& target, PixelRect rect, const RasterF32& coverage, float opacity,
                                  const RasterU16* mask, float value) {
  paint_through_coverage(target, rect, coverage, opacity, mask, [&](uint16_t& v, float a) {
    float d = unorm16(v);
    v = quantize16(d + a * (value - d));
  });
}

// Only alpha is scaled down; the colour stays in the pixel even where alpha reaches 0.
void erase_through_mask(RasterRgba16& target, const RasterU16& mask) {
  through_mask(target, mask, [](Rgba16& px, float m) { px.a = quantize16(unorm16(px.a) * (1.0f - m)); });
}

void fill_plane_through_mask(RasterU16& target, const RasterU16& mask, float value) {
  through_mask(target, mask, [&](uint16_t& v, float m) {
    float d = unorm16(v);
    v = quantize16(d + m * (value - d));
  });
}

// Channels that are switched on keep the edited value, the others return to the source, and so
// does alpha. With all three on nothing is restored, alpha included.
void restore_channels_from(RasterRgba16& target, const RasterRgba16& source, ChannelFlags ch, PixelRect rect) {
  if (ch.all()) return;
  if (!target.same_size(source)) return;
  rect.x1 = std::min(rect.x1, target.width);
  rect.y1 = std::min(rect.y1, target.height);
  rect.x0 = std::min(rect.x0, target.width);
  rect.y0 = std::min(rect.y0, target.height);
  if (rect.empty()) return;
  // Each tile met is restored whole, beyond the rectangle too, so the target should hold no other
  // edits in those tiles.
  for (size_t t : target.tiles_in_rect(rect)) {
    // A shared buffer cannot differ, and skipping it avoids asking for a writable copy.
    if (target.tiles[t].same_buffer(source.tiles[t])) continue;
    Rgba16* d = target.tiles[t].make_mut();
    const Rgba16* s = source.tiles[t].data();
    for (size_t i = 0; i < TILE_SAMPLES; ++i) {
      Rgba16 px = d[i];
      d[i] = {ch.red ? px.r : s[i].r, ch.green ? px.g : s[i].g, ch.blue ? px.b : s[i].b, s[i].a};
    }
  }
}

std::optional<SharedMask> into_mask_with_bounds(RasterU16 plane) {
  share_uniform_tiles(plane);
  struct RowSpan {
    uint64_t left, right;
    bool any;
  };
  const uint64_t w = plane.width;
  std::vector<RowSpan> rows(static_cast<size_t>(plane.height));
  pool::parallel_for(rows.size(), [&](size_t y) {
    RowSpan s{0, 0, false};
    for (uint64_t x = 0; x < w; ++x) {
      // The bounds ignore near-zero samples: 0.002 * 65535 is about 131.07, so 132 is the lowest
      // value that counts. The plane itself keeps the fainter ones.
      if (static_cast<float>(plane.pixel_at(x, y)) / 65535.0f > 0.002f) {
        s.left = x;
        s.any = true;
        break;
      }
    }
    if (s.any) {
      // Walks down from w - 1 and stops at s.left at the latest, as that pixel already passed the
      // test. Right is exclusive: hits in columns 3 and 7 give 3 and 8.
      for (uint64_t x = w; x-- > s.left;) {
        if (static_cast<float>(plane.pixel_at(x, y)) / 65535.0f > 0.002f) {
          s.right = x + 1;
          break;
        }
      }
    }
    rows[y] = s;
  });
  // Starts inside out so the first marked row sets all four edges; if no row is marked, right
  // stays 0 and the result is empty.
  uint64_t left = w, top = plane.height, right = 0, bottom = 0;
  for (size_t y = 0; y < rows.size(); ++y) {
    if (!rows[y].any) continue;
    left = std::min(left, rows[y].left);
    right = std::max(right, rows[y].right);
    top = std::min<uint64_t>(top, y);
    bottom = std::max<uint64_t>(bottom, y + 1);
  }
  if (right <= left) return std::nullopt;
  SharedMask m;
  m.bounds = {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
              static_cast<float>(bottom)};
  m.plane = std::make_shared<const RasterU16>(std::move(plane));
  return m;
}

// ---------------------------------------------------------------------------------------------------------------
// Region copies.

RasterRgbaF32 rgba_f32_with_region(uint64_t w, uint64_t h, RgbaF32 fill, PixelRect rect, const RasterRgbaF32& source,
                                   OffsetSource offset) {
  return from_region_rows(w, h, fill, rect, source, offset);
}

// To mirror a rectangle onto itself, sx must be x0 + x1: for columns 2 to 5 that is 2 + 6 = 8, and
// column 2 takes 8 - 1 - 2 = 5.
RasterRgba16 flipped_in_rect(const RasterRgba16& source, PixelRect rect, bool horizontal, uint64_t sx, uint64_t sy) {
  return from_region_rows(source.width, source.height, Rgba16{0, 0, 0, 0}, rect, source,
                          MirrorSource{horizontal, sx, sy});
}

RasterU16 plane_flipped_in_rect(const RasterU16& source, PixelRect rect, bool horizontal, uint64_t sx, uint64_t sy) {
  return from_region_rows(source.width, source.height, uint16_t{0xFFFF}, rect, source,
                          MirrorSource{horizontal, sx, sy});
}

// Two different defaults apply: fill lies around the rectangle, while outside is used within it
// where the shifted position misses the source.
RasterRgba16 rgba16_from_region(uint64_t w, uint64_t h, Rgba16 fill, PixelRect rect, const RasterRgbaF32& source,
                                int64_t ox, int64_t oy, Rgba16 outside) {
  return from_region_converted(w, h, fill, rect, source, ox, oy, source.width, source.height, outside);
}

RasterRgbaF32 rgba_f32_from_region(uint64_t w, uint64_t h, RgbaF32 fill, const RasterRgba16& source, uint64_t dx,
                                   uint64_t dy) {
  // The offset position is not tested against the source, which therefore has to span w + dx by h
  // + dy.
  return from_fn(w, h, fill, [&](uint64_t x, uint64_t y) {
    const Rgba16& p = source.pixel_at(x + dx, y + dy);
    return RgbaF32{static_cast<float>(p.r) / 65535.0f, static_cast<float>(p.g) / 65535.0f,
                   static_cast<float>(p.b) / 65535.0f, static_cast<float>(p.a) / 65535.0f};
  });
}

// ---------------------------------------------------------------------------------------------------------------
// Flip inside a selection.

Tile<Rgba16> flip_selection_tile(const FlipContext& ctx, size_t t) {
  const RasterRgba16& r = *ctx.raster;
  uint64_t tx = t % r.tiles_x, ty = t / r.tiles_x;
  const PixelRect& b = ctx.bounds;
  TilePart p = tile_part(b, tx, ty);
  if (p.empty()) return r.tiles[t];
  // A stopped job hands back the unflipped tile, so the whole result can mix flipped and original
  // tiles.
  if (job::is_cancelled()) return r.tiles[t];
  Tile<Rgba16> out = Tile<Rgba16>::copy_of(r.tiles[t].data());
  Rgba16* buf = out.make_mut();
  // Edge tiles can extend past the raster, so the visited pixels are cut to its size. The mirrored
  // position is not, so the bounds themselves must lie inside the raster.
  const uint64_t ye = std::min(p.ye, r.height), xe = std::min(p.xe, r.width);
  auto f = [](uint16_t v) { return static_cast<float>(v) / 65535.0f; };
  for (uint64_t y = p.ys; y < ye; ++y) {
    for (uint64_t x = p.xs; x < xe; ++x) {
      // Mirrors within the bounds: for x0 = 2 and x1 = 6, column 2 pairs with 5 and column 3 with
      // 4.
      uint64_t mx = ctx.horizontal ? b.x0 + b.x1 - 1 - x : x;
      uint64_t my = ctx.horizontal ? y : b.y0 + b.y1 - 1 - y;
      Rgba16 D16 = r.pixel_at(x, y), S16 = r.pixel_at(mx, my);
      float D[4] = {f(D16.r), f(D16.g), f(D16.b), f(D16.a)};
      float S[4] = {f(S16.r), f(S16.g), f(S16.b), f(S16.a)};
      float w = ctx.selection ? f(ctx.selection->pixel_at(x, y)) : 1.0f;
      float w2 = ctx.selection ? f(ctx.selection->pixel_at(mx, my)) : 1.0f;
      // The arriving pixel carries the selection weight of the place it came from, not of the
      // place it lands on.
      float a = w2 * S[3];
      float res[4];
      if (!ctx.partial) {
        // Full mode first lifts the selected share w out of the old pixel, then lays the mirrored
        // one over what remains.
        float Ah = (1.0f - w) * D[3];
        if (a <= 0.0f) {
          res[0] = D[0], res[1] = D[1], res[2] = D[2], res[3] = Ah;
        } else if (Ah <= 0.0f) {
          res[0] = S[0], res[1] = S[1], res[2] = S[2], res[3] = a;
        } else if (a >= 1.0f) {
          res[0] = S[0], res[1] = S[1], res[2] = S[2], res[3] = 1.0f;
        } else {
          // The two S terms add up to S, a plain source-over. With a = Ah = 0.5, S = 0.9 and D =
          // 0.3, Ao is 0.75 and the colour (0.45 + 0.075) / 0.75 = 0.7.
          float Ao = a + (1.0f - a) * Ah;
          for (int c = 0; c < 3; ++c)
            res[c] = std::clamp((a * (Ah * S[c] + (1.0f - Ah) * S[c]) + (1.0f - a) * Ah * D[c]) / Ao, 0.0f, 1.0f);
          res[3] = Ao;
        }
      } else {
        const bool on[3] = {ctx.channels.red, ctx.channels.green, ctx.channels.blue};
        for (int c = 0; c < 3; ++c) {
          if (!on[c]) {
            res[c] = D[c];
            continue;
          }
          // Partial mode cannot clear alpha, so the vacated share turns to the background colour
          // instead: w = 1 gives the background, w = 0 leaves D.
          float Ch = D[c] + (ctx.background[c] - D[c]) * w;
          if (a <= 0.0f) {
            res[c] = Ch;
          } else if (D[3] <= 0.0f || a >= 1.0f) {
            res[c] = S[c];
          } else {
            float Ao = D[3] * (1.0f - a) + a;
            res[c] = std::clamp((a * (D[3] * S[c] + (1.0f - D[3]) * S[c]) + (1.0f - a) * D[3] * Ch) / Ao, 0.0f, 1.0f);
          }
        }
        // Alpha is kept, so only the enabled colour lanes move.
        res[3] = D[3];
      }
      buf[(y - ty * TILE_SIDE) * TILE_SIDE + (x - tx * TILE_SIDE)] = {quantize16(res[0]), quantize16(res[1]), quantize16(res[2]),
                                                    quantize16(res[3])};
    }
  }
  return out;
}

RasterRgba16 flip_in_selection(const RasterRgba16& raster, PixelRect bounds, bool horizontal,
                               const RasterU16* selection, ChannelFlags channels, bool all_command_flags,
                               const float background[3]) {
  FlipContext ctx;
  ctx.raster = &raster;
  ctx.bounds = bounds;
  ctx.horizontal = horizontal;
  // A selection of another size is ignored, and the whole rectangle then counts as fully selected.
  ctx.selection = (selection && selection->same_size(raster)) ? selection : nullptr;
  ctx.channels = channels;
  ctx.partial = !channels.all() || !all_command_flags;
  for (int c = 0; c < 3; ++c) ctx.background[c] = background[c];
  RasterRgba16 out = raster;
  pool::parallel_for(raster.tiles.size(), [&](size_t t) { out.tiles[t] = flip_selection_tile(ctx, t); });
  return out;
}

