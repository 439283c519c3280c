/*
 * Paints shapes into a plane of 16-bit coverage samples, adding or subtracting. paint_shape picks
 * the path by the kind of shape: a group is painted into a scratch plane and merged, a mask is
 * merged as a plane, a feather goes to paint_feather, and rects, ellipses and polygons become runs
 * of coverage per pixel row. Both merges work tile by tile in parallel from the old samples and
 * collect their outcome in a results list, which reaches the plane only after the workers have
 * finished. Tiles of one value can be merged as a single sample and stored as shared constant
 * tiles.
 */
#include "selection/rasterize.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/numeric.h"
#include "raster/resample.h"
#include "selection/coverage.h"
#include "selection/feather.h"
#include "selection/rasterize_runs.h"

namespace {

// floor/ceil results as plane indices: NaN and negatives give 0, values past the limit give the limit.
uint64_t clipped_index(float v, uint64_t limit) {
  const uint64_t i = sat_u64(static_cast<double>(v));
  return i < limit ? i : limit;
}

// Tiles on the right and bottom edges can reach past the plane, and their samples there belong to
// no pixel. The shortcuts that merge a whole tile as one value ask this first, as they would
// change those samples too.
bool full_tile(const RasterU16& plane, uint64_t tx, uint64_t ty) {
  return (tx + 1) * TILE_SIDE <= plane.width && (ty + 1) * TILE_SIDE <= plane.height;
}

// Uniform answers of a float plane's tiles, each distinct tile tested once.
std::vector<std::optional<float>> uniform_f32(const RasterF32& r) {
  raster_detail::DistinctList d = raster_detail::distinct_tiles(r);
  std::vector<std::optional<float>> distinct(d.first.size());
  pool::parallel_for(d.first.size(),
                     [&](size_t k) { distinct[k] = uniform_tile_value(r.tiles[d.first[k]].data()); });
  std::vector<std::optional<float>> out(r.tiles.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = distinct[d.slot[i]];
  return out;
}
std::vector<std::optional<uint16_t>> uniform_u16(const RasterU16& r) {
  std::vector<UniformAnswer> a = uniform_tile_values(r.tiles);
  std::vector<std::optional<uint16_t>> out(a.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].uniform) out[i] = a[i].value;
  return out;
}

// The shared merge of a same-size source plane; cov(sample) gives the source's coverage.
template <class T, class Cov>
void combine_plane_with(RasterU16& plane, const Raster<T>& src, Cov cov, bool subtract) {
  // Tile i of the source is paired with tile i of the plane, so both must have the same size. The
  // uniform answers are taken before the workers start and are only read by them.
  const std::vector<std::optional<uint16_t>> pu = uniform_u16(plane);
  std::vector<std::optional<T>> su;
  if constexpr (std::is_same_v<T, float>)
    su = uniform_f32(src);
  else
    su = uniform_u16(src);
  std::vector<TileResult> results(plane.tiles.size());
  pool::parallel_for(plane.tiles.size(), [&](size_t i) {
    const uint64_t tx = i % plane.tiles_x, ty = i / plane.tiles_x;
    // With one old value and one coverage each sample would merge to the same result, so a single
    // combine_sample stands for the whole tile.
    if (full_tile(plane, tx, ty) && pu[i] && su[i]) {
      results[i].kind = TileResult::Kind::Uniform;
      results[i].value = combine_sample(*pu[i], cov(*su[i]), subtract);
      return;
    }
    // The copy keeps the samples past the plane's edge as they were; the loops below stop at the
    // last real row and column.
    Tile<uint16_t> t = Tile<uint16_t>::copy_of(plane.tiles[i].data());
    uint16_t* buf = t.make_mut();
    const T* s = src.tiles[i].data();
    const uint64_t rows = plane.height > ty * TILE_SIDE ? std::min<uint64_t>(TILE_SIDE, plane.height - ty * TILE_SIDE) : 0;
    const uint64_t cols = plane.width > tx * TILE_SIDE ? std::min<uint64_t>(TILE_SIDE, plane.width - tx * TILE_SIDE) : 0;
    for (uint64_t r = 0; r < rows; ++r)
      for (uint64_t c = 0; c < cols; ++c) {
        const size_t e = static_cast<size_t>(r * TILE_SIDE + c);
        buf[e] = combine_sample(buf[e], cov(s[e]), subtract);
      }
    results[i] = tile_result_of(std::move(t));
  });
  // Written only now because the workers read the old tiles through plane.
  apply_tile_results(plane, results);
}

// Stores a float pass's tile results: uniform values share one constant tile each for the first 16 values.
void store_f32_results(RasterF32& F, const std::vector<size_t>& touched,
                       const std::vector<std::optional<float>>& uniform, std::vector<Tile<float>>& samples) {
  std::vector<std::pair<float, Tile<float>>> cache;
  for (size_t k = 0; k < touched.size(); ++k) {
    if (!uniform[k]) {
      F.tiles[touched[k]] = std::move(samples[k]);
      continue;
    }
    const float v = *uniform[k];
    Tile<float>* hit = nullptr;
    for (auto& [cv, ct] : cache)
      if (cv == v) hit = &ct;
    if (hit) {
      F.tiles[touched[k]] = *hit;
    } else {
      Tile<float> t = Tile<float>::filled(v);
      if (cache.size() < 16) cache.emplace_back(v, t);
      F.tiles[touched[k]] = std::move(t);
    }
  }
}

// Uniform answers for the listed tiles, each distinct tile (by identity) tested once, in parallel.
std::vector<std::optional<uint16_t>> uniform_of_tiles(const RasterU16& plane, const std::vector<size_t>& list) {
  // Sorting by identity puts copies of one tile side by side, and the second member remembers the
  // place in the list. Tiles with identities 7, 9, 7 sort to (7, 0), (7, 2), (9, 1); first becomes
  // 0, 2, so two tiles are tested, and the loop at the end hands the answers back to places 0, 2
  // and 1.
  std::vector<std::pair<uint64_t, size_t>> ids(list.size());
  for (size_t k = 0; k < list.size(); ++k) ids[k] = {plane.tiles[list[k]].identity(), k};
  std::sort(ids.begin(), ids.end());
  std::vector<size_t> first;  // positions in ids where a new identity starts
  for (size_t k = 0; k < ids.size(); ++k)
    if (k == 0 || ids[k].first != ids[k - 1].first) first.push_back(k);
  std::vector<std::optional<uint16_t>> distinct(first.size());
  pool::parallel_for(first.size(), [&](size_t d) {
    distinct[d] = uniform_tile_value(plane.tiles[list[ids[first[d]].second]].data());
  });
  std::vector<std::optional<uint16_t>> out(list.size());
  for (size_t d = 0; d < first.size(); ++d) {
    const size_t end = d + 1 < first.size() ? first[d + 1] : ids.size();
    for (size_t k = first[d]; k < end; ++k) out[ids[k].second] = distinct[d];
  }
  return out;
}

// How a tile's pixels meet the runs: none of them, every pixel with one value (full tiles only), or mixed.
struct TileCover {
  enum class Kind { None, Constant, Mixed } kind = Kind::None;
  // The value of a Constant tile. It stays 0 for None, so an inverted paint can use 1 - c for both
  // kinds.
  float c = 0.0f;
};

TileCover tile_cover(const std::vector<std::vector<CoverageRun>>& runs, PixelRect R, uint64_t px, uint64_t py,
                     bool full) {
  const uint64_t ys = std::max(R.y0, py), ye = std::min(R.y1, py + TILE_SIDE);
  const uint64_t xe = px + TILE_SIDE;
  // A constant tile needs coverage in every one of its rows, so the claim starts false when the
  // tile is cut off by the plane or R leaves out some rows.
  bool any = false, constant = full && ys == py && ye == py + TILE_SIDE;
  float c = 0.0f;
  for (uint64_t y = ys; y < ye; ++y) {
    const std::vector<CoverageRun>& row = runs[y - R.y0];
    // Finds the first run that ends after the tile's left edge; the binary search needs the runs
    // of a row sorted by x and free of overlaps.
    auto it = std::upper_bound(row.begin(), row.end(), px,
                               [](uint64_t x, const CoverageRun& r) { return x < r.x1; });
    // A row without coverage rules out a constant tile. After a covered row that settles it as
    // mixed; before one the scan goes on, since the tile may still be empty.
    if (it == row.end() || it->x0 >= xe) {
      constant = false;
      if (any) return {TileCover::Kind::Mixed, 0.0f};
      continue;
    }
    if (!constant) return {TileCover::Kind::Mixed, 0.0f};
    // One run has to span the tile's full width. Two touching runs of equal coverage count as
    // mixed, which gives the same samples by the slower path.
    const bool whole = it->x0 <= px && it->x1 >= xe;
    if (!whole || (any && !(it->c == c))) return {TileCover::Kind::Mixed, 0.0f};
    any = true;
    c = it->c;
  }
  if (!any) return {};
  return constant ? TileCover{TileCover::Kind::Constant, c} : TileCover{TileCover::Kind::Mixed, 0.0f};
}

// Calls f(row index, x0, x1, c) for each run's part inside the tile's columns.
template <class F>
void runs_in_tile(const std::vector<std::vector<CoverageRun>>& runs, PixelRect R, uint64_t px, uint64_t py, F&& f) {
  const uint64_t ys = std::max(R.y0, py), ye = std::min(R.y1, py + TILE_SIDE);
  for (uint64_t y = ys; y < ye; ++y) {
    const std::vector<CoverageRun>& row = runs[y - R.y0];
    // Starts at the first run that reaches into the tile and stops at the first that begins beyond
    // it; f gets columns relative to the tile, with x1 exclusive.
    auto it = std::upper_bound(row.begin(), row.end(), px,
                               [](uint64_t x, const CoverageRun& r) { return x < r.x1; });
    for (; it != row.end() && it->x0 < px + TILE_SIDE; ++it)
      f(y - py, std::max(it->x0, px) - px, std::min(it->x1, px + TILE_SIDE) - px, it->c);
  }
}

// Merges coverage given as runs per row of R (0 between runs) into the plane; an inverted shape goes through a
// float plane of its own coverage whose complement is merged, as the pixel-by-pixel path does.
void paint_runs(RasterU16& plane, const std::vector<std::vector<CoverageRun>>& runs, PixelRect R, bool invert,
                bool subtract) {
  if (!invert) {
    if (R.empty()) return;
    std::vector<size_t> touched = plane.tiles_in_rect(R);
    const std::vector<std::optional<uint16_t>> old_uniform = uniform_of_tiles(plane, touched);
    std::vector<TileResult> results(plane.tiles.size());
    pool::parallel_for(touched.size(), [&](size_t k) {
      const size_t i = touched[k];
      const uint64_t tx = i % plane.tiles_x, ty = i / plane.tiles_x;
      const uint64_t px = tx * TILE_SIDE, py = ty * TILE_SIDE;
      const TileCover cover = tile_cover(runs, R, px, py, full_tile(plane, tx, ty));
      const uint16_t* old = plane.tiles[i].data();
      if (cover.kind != TileCover::Kind::Mixed) {
        // Coverage 0 leaves every sample; one value over a uniform tile gives a uniform tile.
        if (const std::optional<uint16_t> v = old_uniform[k]) {
          results[i].kind = TileResult::Kind::Uniform;
          results[i].value = cover.kind == TileCover::Kind::None ? *v : combine_sample(*v, cover.c, subtract);
          return;
        }
        if (cover.kind == TileCover::Kind::None) return;  // Unchanged: the same samples
      }
      Tile<uint16_t> t = Tile<uint16_t>::copy_of(old);
      uint16_t* buf = t.make_mut();
      runs_in_tile(runs, R, px, py, [&](uint64_t r, uint64_t c0, uint64_t c1, float c) {
        uint16_t* p = buf + r * TILE_SIDE;
        if (c == 1.0f) {
          // Full coverage: add gives 65535, subtract 0, whatever the old value.
          std::fill(p + c0, p + c1, subtract ? uint16_t{0} : uint16_t{65535});
          return;
        }
        for (uint64_t x = c0; x < c1; ++x) p[x] = combine_sample(p[x], c, subtract);
      });
      results[i] = tile_result_of(std::move(t));
    });
    apply_tile_results(plane, results);
    return;
  }

  // Inverted: the complement 1 - c merged over the whole plane, as a float plane of c merged by combine_plane
  // would do it: a full tile whose old samples and whose c are each one value takes the merge of the two
  // values; any other tile merges pixel by pixel (1 - 0 = 1 between runs).
  std::vector<size_t> all(plane.tiles.size());
  // An inverted shape covers everything outside R in full, so every tile takes part, not just
  // those that meet the shape.
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  const std::vector<std::optional<uint16_t>> old_uniform = uniform_of_tiles(plane, all);
  std::vector<TileResult> results(plane.tiles.size());
  const uint16_t full_value = subtract ? 0 : 65535;  // the merge of coverage 1 whatever the old value
  pool::parallel_for(plane.tiles.size(), [&](size_t i) {
    const uint64_t tx = i % plane.tiles_x, ty = i / plane.tiles_x;
    const uint64_t px = tx * TILE_SIDE, py = ty * TILE_SIDE;
    const bool full = full_tile(plane, tx, ty);
    // An empty R has no rows in runs to look up; the default cover, None with c 0, stands for a
    // complement of 1 everywhere.
    const TileCover cover = R.empty() ? TileCover{} : tile_cover(runs, R, px, py, full);
    // The self-comparison turns away a NaN coverage. For a tile the shape misses c is 0, so the
    // merge uses 1; for one covered evenly at 0.25 it uses 0.75.
    if (full && old_uniform[i] && cover.kind != TileCover::Kind::Mixed && cover.c == cover.c) {
      results[i].kind = TileResult::Kind::Uniform;
      results[i].value = combine_sample(*old_uniform[i], 1.0f - cover.c, subtract);
      return;
    }
    Tile<uint16_t> t = Tile<uint16_t>::copy_of(plane.tiles[i].data());
    uint16_t* buf = t.make_mut();
    const uint64_t rows = std::min<uint64_t>(TILE_SIDE, plane.height - py), cols = std::min<uint64_t>(TILE_SIDE, plane.width - px);
    for (uint64_t r = 0; r < rows; ++r) std::fill(buf + r * TILE_SIDE, buf + r * TILE_SIDE + cols, full_value);
    if (!R.empty()) {
      // The merge needs the samples from before the paint, and buf has just been filled, so they
      // are read from the plane's tile.
      const Tile<uint16_t>& old = plane.tiles[i];
      runs_in_tile(runs, R, px, py, [&](uint64_t r, uint64_t c0, uint64_t c1, float c) {
        const uint16_t* o = old.data() + r * TILE_SIDE;
        uint16_t* p = buf + r * TILE_SIDE;
        for (uint64_t x = c0; x < c1; ++x) p[x] = combine_sample(o[x], 1.0f - c, subtract);
      });
    }
    results[i] = tile_result_of(std::move(t));
  });
  apply_tile_results(plane, results);
}

// Coverage of one plane pixel by a Rect or Ellipse (already scaled).
struct GeometryCoverage {
  enum class Kind { Rect, Ellipse, Polygon } kind;
  float X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  PixelRect R;

  float at(uint64_t x, uint64_t y) const {
    switch (kind) {
      case Kind::Polygon:
        break;  // always painted from runs
      case Kind::Rect:
        return rect_pixel_coverage(X0, Y0, X1, Y1, x, y);
      case Kind::Ellipse:
        return ellipse_pixel_coverage(X0, Y0, X1, Y1, x, y);
    }
    return 0.0f;
  }
};

void paint_geometry(RasterU16& plane, const Shape& shape, float scale, bool subtract) {
  const uint64_t W = plane.width, H = plane.height;
  const Shape S = Shape::scaled(shape, scale);
  const ShapeBounds b = Shape::bounds(S);
  GeometryCoverage g;
  // The bounds are rounded outwards and clipped to the plane, so partly covered edge pixels are
  // included: x from 2.3 to 5.1 gives columns 2 up to 6, exclusive.
  g.R = {clipped_index(std::floor(b.min_x), W), clipped_index(std::floor(b.min_y), H),
         clipped_index(std::ceil(b.max_x), W), clipped_index(std::ceil(b.max_y), H)};
  const PixelRect R = g.R;
  std::optional<std::vector<std::vector<CoverageRun>>> runs;
  if (const auto* r = std::get_if<Shape::Rect>(&S.v)) {
    g.kind = GeometryCoverage::Kind::Rect;
    g.X0 = r->x0, g.Y0 = r->y0, g.X1 = r->x1, g.Y1 = r->y1;
  } else if (const auto* e = std::get_if<Shape::Ellipse>(&S.v)) {
    g.kind = GeometryCoverage::Kind::Ellipse;
    g.X0 = e->x0, g.Y0 = e->y0, g.X1 = e->x1, g.Y1 = e->y1;
  } else {
    g.kind = GeometryCoverage::Kind::Polygon;
    std::vector<Ring> rings;
    if (const auto* p = std::get_if<Shape::Polygon>(&S.v))
      rings.push_back(p->points);
    else
      rings = std::get<Shape::Polygons>(S.v).rings;
    // The rings are moved so that R's corner is the origin, because polygon_row_runs is given just
    // R's width and height. Afterwards x is shifted back, while the rows stay counted from R.y0,
    // as paint_runs expects. With R.x0 at 100 a point at 103.5 becomes 3.5, and a run from 3 to 8
    // returns as 103 to 108.
    const float dx = static_cast<float>(R.x0), dy = static_cast<float>(R.y0);
    for (Ring& ring : rings)
      for (ShapePoint& q : ring) q = {q.x - dx, q.y - dy};
    // Only runs within the clipped rectangle are made, whatever the coordinates.
    runs = polygon_row_runs(rings, R.x1 > R.x0 ? R.x1 - R.x0 : 0, R.y1 > R.y0 ? R.y1 - R.y0 : 0);
    for (std::vector<CoverageRun>& row : *runs)
      for (CoverageRun& run : row) run.x0 += R.x0, run.x1 += R.x0;
  }
  if (g.kind == GeometryCoverage::Kind::Rect) runs = rect_row_runs(g.X0, g.Y0, g.X1, g.Y1, R);
  if (g.kind == GeometryCoverage::Kind::Ellipse) runs = ellipse_row_runs(g.X0, g.Y0, g.X1, g.Y1, R);
  if (runs) {
    paint_runs(plane, *runs, R, S.invert, subtract);
    return;
  }

  if (!S.invert) {
    if (R.empty()) return;
    std::vector<size_t> touched = plane.tiles_in_rect(R);
    std::vector<TileResult> results(plane.tiles.size());
    pool::parallel_for(touched.size(), [&](size_t k) {
      const size_t i = touched[k];
      const uint64_t tx0 = (i % plane.tiles_x) * TILE_SIDE, ty0 = (i / plane.tiles_x) * TILE_SIDE;
      Tile<uint16_t> t = Tile<uint16_t>::copy_of(plane.tiles[i].data());
      uint16_t* buf = t.make_mut();
      const uint64_t xs = std::max(R.x0, tx0), xe = std::min(R.x1, tx0 + TILE_SIDE);
      const uint64_t ys = std::max(R.y0, ty0), ye = std::min(R.y1, ty0 + TILE_SIDE);
      for (uint64_t y = ys; y < ye; ++y)
        for (uint64_t x = xs; x < xe; ++x) {
          uint16_t& v = buf[(y - ty0) * TILE_SIDE + (x - tx0)];
          v = combine_sample(v, g.at(x, y), subtract);
        }
      results[i] = tile_result_of(std::move(t));
    });
    apply_tile_results(plane, results);
    return;
  }

  // Inverted: the shape's own coverage goes into a float plane first, then its complement is merged.
  RasterF32 F = RasterF32::filled_f32(W, H, 0.0f);
  if (!R.empty()) {
    std::vector<size_t> touched = F.tiles_in_rect(R);
    std::vector<std::optional<float>> uniform(touched.size());
    std::vector<Tile<float>> samples(touched.size());
    pool::parallel_for(touched.size(), [&](size_t k) {
      const size_t i = touched[k];
      const uint64_t tx0 = (i % F.tiles_x) * TILE_SIDE, ty0 = (i / F.tiles_x) * TILE_SIDE;
      Tile<float> t = Tile<float>::copy_of(F.tiles[i].data());
      float* buf = t.make_mut();
      const uint64_t xs = std::max(R.x0, tx0), xe = std::min(R.x1, tx0 + TILE_SIDE);
      const uint64_t ys = std::max(R.y0, ty0), ye = std::min(R.y1, ty0 + TILE_SIDE);
      for (uint64_t y = ys; y < ye; ++y)
        for (uint64_t x = xs; x < xe; ++x) buf[(y - ty0) * TILE_SIDE + (x - tx0)] = g.at(x, y);
      uniform[k] = uniform_tile_value(buf);
      if (!uniform[k]) samples[k] = std::move(t);
    });
    store_f32_results(F, touched, uniform, samples);
  }
  combine_plane_with(plane, F, [](float f) { return 1.0f - f; }, subtract);
}

}  // namespace

TileResult tile_result_of(Tile<uint16_t> tile) {
  TileResult r;
  // Tested after the merge, since mixed samples can end up equal, as when full coverage fills a
  // tile; the value alone is kept then and the samples are dropped.
  if (std::optional<uint16_t> v = uniform_tile_value(tile.data())) {
    r.kind = TileResult::Kind::Uniform;
    r.value = *v;
  } else {
    r.kind = TileResult::Kind::Samples;
    r.samples = std::move(tile);
  }
  return r;
}

// Puts the collected results into the plane, one entry per tile by index, and moves the samples
// out, so the list is spent afterwards. An entry of another kind than Samples or Uniform leaves
// its tile as it is.
void apply_tile_results(RasterU16& plane, std::vector<TileResult>& results) {
  // Constant tiles already made, so equal values share one: a plane of 100 tiles all at 65535
  // fills one tile and takes the other 99 from here.
  std::vector<std::pair<uint16_t, Tile<uint16_t>>> cache;
  for (size_t i = 0; i < results.size() && i < plane.tiles.size(); ++i) {
    TileResult& r = results[i];
    if (r.kind == TileResult::Kind::Samples) {
      plane.tiles[i] = std::move(r.samples);
    } else if (r.kind == TileResult::Kind::Uniform) {
      const Tile<uint16_t>* hit = nullptr;
      for (const auto& [cv, ct] : cache)
        if (cv == r.value) hit = &ct;
      if (hit) {
        plane.tiles[i] = *hit;
        continue;
      }
      Tile<uint16_t> t = Tile<uint16_t>::filled(r.value);
      // The limit keeps the linear search short; the 17th value and later ones still get a tile,
      // just not a shared one.
      if (cache.size() < 16) cache.emplace_back(r.value, t);
      plane.tiles[i] = std::move(t);
    }
  }
}

void combine_plane(RasterU16& plane, const RasterU16& src, bool invert_src, bool subtract) {
  // The coverage is inverted as it is read, so src stays as it is; a sample of 0 then counts as
  // full coverage.
  if (invert_src)
    combine_plane_with(plane, src, [](uint16_t v) { return 1.0f - unorm16(v); }, subtract);
  else
    combine_plane_with(plane, src, [](uint16_t v) { return unorm16(v); }, subtract);
}

void paint_shape(RasterU16& plane, const Shape& shape, float scale, bool subtract) {
  const uint64_t W = plane.width, H = plane.height;
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Shape::Group>) {
          // The items are painted in order onto an empty plane, so a subtracting item takes away
          // only what earlier items of the group added, and the samples already in the plane are
          // merged once, with the finished group. The group's own invert and the caller's subtract
          // apply to that result.
          RasterU16 scratch = RasterU16::new_constant_plane(W, H, 0);
          for (const ShapeItem& it : p.items) paint_shape(scratch, it.shape.front(), scale, it.subtract);
          combine_plane(plane, scratch, shape.invert, subtract);
        } else if constexpr (std::is_same_v<P, Shape::Mask>) {
          // A mask without samples selects nothing (a box resample of it would give 65535 everywhere).
          if (!p.plane || p.plane->width == 0 || p.plane->height == 0) {
            // Merging a plane of zeros instead of returning lets an inverted empty mask cover
            // everything.
            combine_plane(plane, RasterU16::new_constant_plane(W, H, 0), shape.invert, subtract);
          } else if (p.plane->width == W && p.plane->height == H) {
            combine_plane(plane, *p.plane, shape.invert, subtract);
          } else {
            // A mask is stretched to the plane's size whatever scale says.
            combine_plane(plane, resample_plane_box(*p.plane, W, H), shape.invert, subtract);
          }
        } else if constexpr (std::is_same_v<P, Shape::Feather>) {
          if (p.record) paint_feather(plane, *p.record, shape.invert, scale, subtract);
        } else {
          paint_geometry(plane, shape, scale, subtract);
        }
      },
      shape.v);
}

std::vector<uint16_t> flatten_plane(const RasterU16& plane) { return plane.to_vec(); }

RasterU16 Shape::rasterize(const Shape& shape, uint64_t width, uint64_t height, float scale) {
  // A mask that already has the size asked for needs no merge; an inverted one does, since its
  // samples have to change.
  if (const auto* m = std::get_if<Mask>(&shape.v); m && !shape.invert && m->plane && m->plane->width == width &&
                                                    m->plane->height == height)
    return *m->plane;  // the same tiles, one more reference each
  // Starting from 0 and adding makes the plane hold the shape's own coverage.
  RasterU16 out = RasterU16::new_constant_plane(width, height, 0);
  paint_shape(out, shape, scale, false);
  return out;
}

Result<RasterU16, JobStopped> Shape::rasterize_unless_stopped(const Shape& shape, uint64_t width, uint64_t height,
                                                               float scale) {
  RasterU16 out = rasterize(shape, width, height, scale);
  // A cancel is looked for here once, after the painting, so one that arrives midway still turns
  // the result into JobStopped and the plane is dropped.
  if (job::is_cancelled()) return fail(JobStopped{});
  return out;
}

std::vector<float> Shape::coverage_f32(const Shape& shape, uint64_t width, uint64_t height, float scale) {
  std::vector<uint16_t> v = flatten_plane(rasterize(shape, width, height, scale));
  std::vector<float> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = unorm16(v[i]);
  return out;
}
