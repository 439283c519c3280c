/*
 * Splits the selected pixels from a layer, shifts their colour channels, finds their bounds and
 * draws them moved, scaled or turned over a background, with a matching path for masks.
 * integer_move picks between two ways of rendering: a whole-pixel move looks pixels up directly,
 * and anything else maps destination points back through Inverse and samples the source
 * bilinearly. Work is divided by tile over the pool, and each task writes only its own tile or its
 * own slot, so no locking is needed here.
 */
#include "transform/free_transform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "base/numeric.h"
#include "raster/job.h"
#include "raster/pool.h"
#include "transform/samplers.h"

namespace transform {

namespace {

// The limits are tested before the cast because converting a float outside the range of int64_t is
// undefined. NaN becomes 0.
int64_t round_i64(float v) {
  const float r = std::round(v);  // halves away from zero
  if (std::isnan(r)) return 0;
  if (r <= -9.2233720e18f) return INT64_MIN;
  // As a float this literal is exactly 2^63, one more than INT64_MAX, so equality has to saturate
  // too.
  if (r >= 9.2233720e18f) return INT64_MAX;
  return static_cast<int64_t>(r);
}

// The inverse mapping, computed once per call.
struct Inverse {
  float c = 1, s = 0;
  bool exists = true;
  // Points at the caller's parameters, which must outlive this object.
  const TransformParams* t = nullptr;
  explicit Inverse(const TransformParams& tr) : c(std::cos(tr.angle)), s(std::sin(tr.angle)), t(&tr) {
    // NaN counts as non-zero.
    exists = !(tr.scale_x == 0.0f) && !(tr.scale_y == 0.0f);
  }
  // Undoes TransformParams::map in reverse order: take off pivot and offset, turn back, divide by
  // the scale, add the pivot. With pivot (10,10), offset (5,0), scale 2 and angle 0, (17,10) gives
  // 17 - 10 - 5 = 2, then 2 / 2 + 10 = 11, so (11,10). Call it only when exists is true, as it
  // divides by the scales.
  std::pair<float, float> operator()(float x, float y) const {
    const float px = x - t->pivot_x - t->offset_x, py = y - t->pivot_y - t->offset_y;
    return {t->pivot_x + (px * c + py * s) / t->scale_x, t->pivot_y + (py * c - px * s) / t->scale_y};
  }
};

// Source over background at coverage m with the source colour, every channel quantised.
Rgba16 compose(const Rgba16& bg, float m, float rs, float gs, float bs) {
  const float ab = bg.a / 65535.0f;
  // Colours are not premultiplied, hence the division by alpha below; callers pass m above 0,
  // which keeps alpha above 0. White at m = 0.25 over opaque black gives alpha 1 and channels of
  // 0.25; over a fully transparent background the result is the source colour with alpha m.
  const float alpha = ab * (1.0f - m) + m;
  auto ch = [&](uint16_t cb, float cs) { return quantize16((ab * (cb / 65535.0f) * (1.0f - m) + m * cs) / alpha); };
  return Rgba16{ch(bg.r, rs), ch(bg.g, gs), ch(bg.b, bs), quantize16(alpha)};
}

template <class T>
bool inside(const Raster<T>& r, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && uint64_t(x) < r.width && uint64_t(y) < r.height;
}

// Every sample of the tile inside the plane holds v.
bool tile_all(const RasterU16& plane, size_t t, uint16_t v) {
  // Tiles are numbered row by row: with three tiles across, tile 5 is column 2, row 1. The ends
  // are cut at the plane's size, so padding in edge tiles is not examined.
  const uint64_t x0 = (t % plane.tiles_x) * TILE_SIDE, y0 = (t / plane.tiles_x) * TILE_SIDE;
  const uint64_t x1 = std::min(plane.width, x0 + TILE_SIDE), y1 = std::min(plane.height, y0 + TILE_SIDE);
  const uint16_t* d = plane.tiles[t].data();
  for (uint64_t y = y0; y < y1; ++y)
    for (uint64_t x = x0; x < x1; ++x)
      if (d[RasterU16::element_index(x, y)] != v) return false;
  return true;
}

uint64_t bound(float v, uint64_t limit) { return std::min(sat_u64(static_cast<double>(v)), limit); }

}  // namespace

// Scales about the pivot first, then turns, then moves. With pivot (10,10), offset (5,0), scale 2
// and angle 0, (11,10) goes to (17,10).
std::pair<float, float> TransformParams::map(float x, float y) const {
  const float s = std::sin(angle), c = std::cos(angle);
  const float u = scale_x * (x - pivot_x), v = scale_y * (y - pivot_y);
  return {pivot_x + offset_x + c * u - s * v, pivot_y + offset_y + s * u + c * v};
}

// Scales and angle do not depend on resolution, so only the pixel distances change. A whole-pixel
// move can stop being one: an offset of 5 scaled by 0.5 is 2.5, which integer_move refuses.
TransformParams TransformParams::scaled(float s) const {
  TransformParams t = *this;
  t.pivot_x *= s, t.pivot_y *= s, t.offset_x *= s, t.offset_y *= s;
  return t;
}

std::optional<std::pair<int64_t, int64_t>> integer_move(const TransformParams& t) {
  if (!(t.scale_x == 1.0f && t.scale_y == 1.0f && t.angle == 0.0f)) return std::nullopt;
  const float rx = std::round(t.offset_x), ry = std::round(t.offset_y);
  // Written as a negated "less than" so that NaN fails it. An infinite offset fails too, as
  // infinity minus infinity is NaN. An offset of 2.99995 passes and becomes 3.
  if (!(std::abs(t.offset_x - rx) < 0.0001f && std::abs(t.offset_y - ry) < 0.0001f)) return std::nullopt;
  return std::pair{round_i64(t.offset_x), round_i64(t.offset_y)};
}

uint64_t subsamples_per_axis(const TransformParams& t) {
  // The floor of 0.001 keeps the division finite for a zero scale. A smallest scale of 0.4 gives
  // 2.5 and so 3 samples, 0.1 gives 10 and is held to 4, and 2 gives 1. resample_raster relies on
  // the limit of 4 for its array of 16 offsets.
  const float smallest = std::max(std::min(std::abs(t.scale_x), std::abs(t.scale_y)), 0.001f);
  return std::clamp<uint64_t>(sat_u64(std::ceil(1.0f / smallest)), 1, 4);
}

std::pair<RasterRgba16, RasterRgba16> lift_selection(const RasterRgba16& raster, const RasterU16& coverage) {
  RasterRgba16 lifted = RasterRgba16::filled_rgba16(raster.width, raster.height, Rgba16{});
  RasterRgba16 rest = raster;
  if (!coverage.same_size(raster)) return {std::move(lifted), std::move(rest)};
  const Tile<Rgba16> empty = Tile<Rgba16>::filled(Rgba16{});
  pool::parallel_for(raster.tiles.size(), [&](size_t t) {
    // Both results are already right here: lifted starts transparent and rest starts as the input.
    if (tile_all(coverage, t, 0)) return;
    // A fully covered tile is shared as it is, which avoids a copy and any rounding.
    if (tile_all(coverage, t, 65535)) {
      lifted.share_tile_from(raster, t);
      rest.set_tile(t, empty);
      return;
    }
    Tile<Rgba16> up = Tile<Rgba16>::copy_of(raster.tiles[t].data()), down = Tile<Rgba16>::copy_of(raster.tiles[t].data());
    Rgba16* u = up.make_mut();
    Rgba16* d = down.make_mut();
    const uint16_t* cov = coverage.tiles[t].data();
    for (size_t i = 0; i < TILE_SAMPLES; ++i) {
      // Alpha is read before u[i].a is overwritten. Coverage 0.25 on alpha 0.8 leaves 0.2 in the
      // lifted tile and 0.6 in the rest; the colour stays the same in both.
      const float c = cov[i] / 65535.0f, a = u[i].a / 65535.0f;
      u[i].a = quantize16(std::min(c * a, 1.0f));
      d[i].a = quantize16((1.0f - c) * a);
    }
    lifted.set_tile(t, std::move(up));
    rest.set_tile(t, std::move(down));
  });
  return {std::move(lifted), std::move(rest)};
}

RasterRgba16 prepare_tiles(const RasterRgba16& raster, const RasterU16* coverage, const std::array<float, 3>& colour,
                           const std::array<bool, 3>& channels) {
  const RasterU16* cov = (coverage && coverage->same_size(raster)) ? coverage : nullptr;
  RasterRgba16 out = raster;
  pool::parallel_for(raster.tiles.size(), [&](size_t t) {
    // Both early returns come before tile_mut, so these tiles are never opened for writing and
    // stay shared.
    if (cov && tile_all(*cov, t, 0)) return;
    if (job::is_cancelled()) return;
    Rgba16* p = out.tile_mut(t);
    const uint64_t x0 = (t % raster.tiles_x) * TILE_SIDE, y0 = (t / raster.tiles_x) * TILE_SIDE;
    const uint64_t x1 = std::min(raster.width, x0 + TILE_SIDE), y1 = std::min(raster.height, y0 + TILE_SIDE);
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        const size_t i = RasterRgba16::element_index(x, y);
        const float j = cov ? cov->tiles[t].data()[i] / 65535.0f : 1.0f;
        for (int k = 0; k < 3; ++k)
          if (channels[k]) {
            const float v = p[i][k] / 65535.0f;
            // Linear blend by coverage: a channel at 0.2 with target 1 and coverage 0.5 becomes
            // 0.6.
            p[i][k] = quantize16(v + (colour[k] - v) * j);
          }
      }
  });
  return out;
}

PixelRect opaque_bounds(const RasterRgba16& raster) {
  constexpr uint64_t NONE = std::numeric_limits<uint64_t>::max();
  // The starting rectangle is neutral for the merge below: the largest value never wins a min and
  // 0 never wins a max, so tiles without a hit change nothing.
  std::vector<PixelRect> per_tile(raster.tiles.size(), PixelRect{NONE, NONE, 0, 0});
  // Half of an 8-bit step, which is 128.5 on the 16-bit scale: alpha 128 is ignored and 129
  // counts.
  const float limit = 0.5f / 255.0f;
  pool::parallel_for(raster.tiles.size(), [&](size_t t) {
    const uint64_t x0 = (t % raster.tiles_x) * TILE_SIDE, y0 = (t / raster.tiles_x) * TILE_SIDE;
    const uint64_t x1 = std::min(raster.width, x0 + TILE_SIDE), y1 = std::min(raster.height, y0 + TILE_SIDE);
    const Rgba16* d = raster.tiles[t].data();
    PixelRect& r = per_tile[t];
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x)
        if (d[RasterRgba16::element_index(x, y)].a / 65535.0f > limit) {
          r.x0 = std::min(r.x0, x);
          r.y0 = std::min(r.y0, y);
          // The far edges are exclusive: a single pixel at (3,4) gives (3,4,4,5).
          r.x1 = std::max(r.x1, x + 1);
          r.y1 = std::max(r.y1, y + 1);
        }
  });
  PixelRect all{NONE, NONE, 0, 0};
  for (const PixelRect& r : per_tile) {
    all.x0 = std::min(all.x0, r.x0);
    all.y0 = std::min(all.y0, r.y0);
    all.x1 = std::max(all.x1, r.x1);
    all.y1 = std::max(all.y1, r.y1);
  }
  return all;
}

RasterRgba16 resample_raster(const RasterRgba16& source, const PixelRect& content, const RasterRgba16& background,
                             const TransformParams& tr) {
  const uint64_t W = background.width, H = background.height;
  RasterRgba16 out = background;
  if (const auto move = integer_move(tr)) {
    // Plain names, not a structured binding: the lambdas below capture them.
    const int64_t dx = move->first, dy = move->second;
    // Capping hi at INT64_MAX keeps the upper limit from turning negative in the cast.
    auto clampi = [](int64_t v, uint64_t hi) { return uint64_t(std::clamp<int64_t>(v, 0, int64_t(std::min<uint64_t>(hi, INT64_MAX)))); };
    // Content coordinates never exceed 30000 in a document; the sums saturate rather than wrap.
    auto add = [](uint64_t a, int64_t b) {
      const int64_t s = int64_t(std::min<uint64_t>(a, uint64_t{1} << 62));
      return b > 0 && s > INT64_MAX - b ? INT64_MAX : (b < 0 && s < INT64_MIN - b ? INT64_MIN : s + b);
    };
    // The content rectangle moved and cut to the background: columns 0 to 10 moved by -4 become 0
    // to 6.
    const PixelRect dst{clampi(add(content.x0, dx), W), clampi(add(content.y0, dy), H), clampi(add(content.x1, dx), W),
                        clampi(add(content.y1, dy), H)};
    if (dst.empty()) return out;
    const std::vector<size_t> tiles = out.tiles_in_rect(dst);
    pool::parallel_for(tiles.size(), [&](size_t k) {
      const size_t t = tiles[k];
      Rgba16* p = out.tile_mut(t);
      const uint64_t tx0 = (t % out.tiles_x) * TILE_SIDE, ty0 = (t / out.tiles_x) * TILE_SIDE;
      for (uint64_t y = std::max(dst.y0, ty0); y < std::min(dst.y1, ty0 + TILE_SIDE); ++y)
        for (uint64_t x = std::max(dst.x0, tx0); x < std::min(dst.x1, tx0 + TILE_SIDE); ++x) {
          // Walks destination pixels and subtracts the move to find the source pixel.
          const int64_t sx = int64_t(x) - dx, sy = int64_t(y) - dy;
          if (!inside(source, sx, sy)) continue;
          const Rgba16 s = source.pixel_at(uint64_t(sx), uint64_t(sy));
          const float as = std::min(s.a / 65535.0f, 1.0f);
          Rgba16& d = p[RasterRgba16::element_index(x, y)];
          if (as <= 0.0f) continue;
          // An opaque pixel is copied whole, so a plain move keeps its 16-bit values exact, with
          // no trip through floats.
          if (as >= 1.0f) {
            d = s;
            continue;
          }
          d = compose(d, as, s.r / 65535.0f, s.g / 65535.0f, s.b / 65535.0f);
        }
    });
    return out;
  }

  const Inverse inv(tr);
  // Without an inverse no source pixel reaches the destination.
  if (!inv.exists) return out;
  const float c = inv.c, s = inv.s;
  // The same mapping as TransformParams::map, with the sine and cosine already at hand.
  auto forward = [&](float x, float y) {
    const float ux = tr.scale_x * (x - tr.pivot_x), uy = tr.scale_y * (y - tr.pivot_y);
    return std::pair{tr.pivot_x + tr.offset_x + c * ux - s * uy, tr.pivot_y + tr.offset_y + s * ux + c * uy};
  };
  float lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  const float cx0 = float(content.x0), cy0 = float(content.y0), cx1 = float(content.x1), cy1 = float(content.y1);
  // The box around the four mapped corners holds the whole mapped rectangle. All four are needed,
  // since a turn or a negative scale can make any of them the extreme one.
  for (auto [x, y] : {std::pair{cx0, cy0}, {cx1, cy0}, {cx1, cy1}, {cx0, cy1}}) {
    const auto [fx, fy] = forward(x, y);
    lo_x = std::min(lo_x, fx), hi_x = std::max(hi_x, fx), lo_y = std::min(lo_y, fy), hi_y = std::max(hi_y, fy);
  }
  // Bilinear sampling spreads an edge by about one source pixel, which covers |scale| destination
  // pixels, so the margin grows with the scale: 2.5 gives 3 + 1 = 4.
  const float g = std::ceil(std::max(std::abs(tr.scale_x), std::abs(tr.scale_y))) + 1.0f;
  const float min_x = std::floor(lo_x) - g, min_y = std::floor(lo_y) - g;
  const float max_x = std::ceil(hi_x) + g, max_y = std::ceil(hi_y) + g;
  // A NaN scale or bound renders nothing.
  if (std::isnan(min_x) || std::isnan(min_y) || std::isnan(max_x) || std::isnan(max_y)) return out;
  const uint64_t n = subsamples_per_axis(tr);
  std::array<std::pair<float, float>, 16> offsets;
  // Centres of an n by n grid inside the pixel: for n = 2 the offsets are 0.25 and 0.75 on each
  // axis.
  for (uint64_t i = 0; i < n * n; ++i)
    offsets[i] = {(float(i % n) + 0.5f) / float(n), (float(i / n) + 0.5f) / float(n)};
  // Only selects tiles, slightly wider than the per-pixel tests below. Negative edges are raised
  // to 0 before the conversion to unsigned.
  const PixelRect area{bound(std::max(min_x - 1.0f, 0.0f), W), bound(std::max(min_y - 1.0f, 0.0f), H),
                       bound(max_x + 2.0f, W), bound(max_y + 2.0f, H)};
  const std::vector<size_t> tiles = background.tiles_in_rect(area);
  std::vector<Tile<Rgba16>> rendered(tiles.size());
  const float nn = float(n * n);
  pool::parallel_for(tiles.size(), [&](size_t k) {
    const size_t t = tiles[k];
    Tile<Rgba16> tile = Tile<Rgba16>::copy_of(background.tiles[t].data());
    Rgba16* p = tile.make_mut();
    const uint64_t tx0 = (t % background.tiles_x) * TILE_SIDE, ty0 = (t / background.tiles_x) * TILE_SIDE;
    for (uint64_t y = ty0; y < std::min(H, ty0 + TILE_SIDE); ++y) {
      const float fy = float(y);
      if (!(fy + 1.0f >= min_y && fy <= max_y)) continue;
      for (uint64_t x = tx0; x < std::min(W, tx0 + TILE_SIDE); ++x) {
        const float fx = float(x);
        if (!(fx + 1.0f >= min_x && fx <= max_x)) continue;
        float sa = 0, sr = 0, sg = 0, sb = 0;
        for (uint64_t i = 0; i < n * n; ++i) {
          const auto [u, v] = inv(fx + offsets[i].first, fy + offsets[i].second);
          const std::array<float, 4> q = sample_rgba_bilinear(source, u, v);
          // Colours are summed weighted by alpha, so transparent samples lend no colour. If one of
          // four samples is opaque red and the rest are clear, sa is 1, coverage is 0.25 and sr /
          // sa is still 1, pure red.
          sa += q[3], sr += q[3] * q[0], sg += q[3] * q[1], sb += q[3] * q[2];
        }
        const float m = sa / nn;
        // Also guards the divisions by sa below, and turns away NaN.
        if (!(m > 0.0f)) continue;
        Rgba16& d = p[RasterRgba16::element_index(x, y)];
        d = compose(d, m, sr / sa, sg / sa, sb / sa);
      }
    }
    rendered[k] = std::move(tile);
  });
  // Finished tiles are installed by the calling thread, after all tasks have ended.
  for (size_t k = 0; k < tiles.size(); ++k) out.set_tile(tiles[k], std::move(rendered[k]));
  return out;
}

RasterU16 apply_layer_transform(const RasterU16& plane, const TransformParams& tr) {
  RasterU16 out = RasterU16::new_constant_plane(plane.width, plane.height, 65535);
  if (plane.width == 0 || plane.height == 0) return out;
  const auto move = integer_move(tr);
  // A zero scale has no inverse; each pixel then keeps the 65535 its tile is filled with.
  const Inverse inv(tr);
  pool::parallel_for(out.tiles.size(), [&](size_t t) {
    // Only the sampling path stops early; a whole-pixel move runs to its end.
    if (!move && job::is_cancelled()) return;
    Tile<uint16_t> tile = Tile<uint16_t>::filled(65535);
    uint16_t* p = tile.make_mut();
    const uint64_t tx0 = (t % out.tiles_x) * TILE_SIDE, ty0 = (t / out.tiles_x) * TILE_SIDE;
    for (uint64_t y = ty0; y < std::min(plane.height, ty0 + TILE_SIDE); ++y)
      for (uint64_t x = tx0; x < std::min(plane.width, tx0 + TILE_SIDE); ++x) {
        uint16_t& d = p[RasterU16::element_index(x, y)];
        if (move) {
          // Saturating differences: a huge move simply finds no source pixel.
          const int64_t dx = move->first, dy = move->second;
          // Checks that x - dx fits in int64_t before it is computed, because signed overflow is
          // undefined.
          const bool ok_x = dx >= 0 ? int64_t(x) >= INT64_MIN + dx : int64_t(x) <= INT64_MAX + dx;
          const bool ok_y = dy >= 0 ? int64_t(y) >= INT64_MIN + dy : int64_t(y) <= INT64_MAX + dy;
          if (ok_x && ok_y && inside(plane, int64_t(x) - dx, int64_t(y) - dy))
            d = plane.pixel_at(uint64_t(int64_t(x) - dx), uint64_t(int64_t(y) - dy));
        } else if (inv.exists) {
          // Samples once, at the pixel's centre; unlike the colour path, a shrunken mask is not
          // supersampled.
          const auto [u, v] = inv(float(x) + 0.5f, float(y) + 0.5f);
          d = quantize16(sample_plane_bilinear(plane, u, v, 1.0f));
        }
      }
    out.tiles[t] = std::move(tile);
  });
  return out;
}

}  // namespace transform
