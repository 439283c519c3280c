#include "selection/rasterize.h"

#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/numeric.h"
#include "raster/resample.h"
#include "selection/coverage.h"
#include "selection/feather.h"

namespace {

// floor/ceil results as plane indices: NaN and negatives give 0, values past the limit give the limit.
uint64_t clipped_index(float v, uint64_t limit) {
  const uint64_t i = sat_u64(static_cast<double>(v));
  return i < limit ? i : limit;
}

// clamp that lets a NaN through, so that the combine keeps the old value.
float clamp_nan(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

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
  const std::vector<std::optional<uint16_t>> pu = uniform_u16(plane);
  std::vector<std::optional<T>> su;
  if constexpr (std::is_same_v<T, float>)
    su = uniform_f32(src);
  else
    su = uniform_u16(src);
  std::vector<TileResult> results(plane.tiles.size());
  pool::parallel_for(plane.tiles.size(), [&](size_t i) {
    const uint64_t tx = i % plane.tiles_x, ty = i / plane.tiles_x;
    if (full_tile(plane, tx, ty) && pu[i] && su[i]) {
      results[i].kind = TileResult::Kind::Uniform;
      results[i].value = combine_sample(*pu[i], cov(*su[i]), subtract);
      return;
    }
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
  apply_tile_results(plane, results);
}

// Coverage of one plane pixel by a Rect or Ellipse (already scaled).
struct GeometryCoverage {
  enum class Kind { Rect, Ellipse, Grid } kind;
  float X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  const std::vector<float>* grid = nullptr;
  PixelRect R;

  float at(uint64_t x, uint64_t y) const {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    switch (kind) {
      case Kind::Grid:
        return (*grid)[static_cast<size_t>((y - R.y0) * (R.x1 - R.x0) + (x - R.x0))];
      case Kind::Rect:
        return clamp_nan(std::fmin(fx + 1.0f, X1) - std::fmax(fx, X0)) *
               clamp_nan(std::fmin(fy + 1.0f, Y1) - std::fmax(fy, Y0));
      case Kind::Ellipse: {
        const float kx = (X1 - X0) * 0.5f, ky = (Y1 - Y0) * 0.5f;
        if (!(kx > 0.0f) || !(ky > 0.0f)) return 0.0f;
        const float ux = (fx + 0.5f - (X0 + kx)) / kx, uy = (fy + 0.5f - (Y0 + ky)) / ky;
        const float r = std::sqrt(ux * ux + uy * uy);
        if (r < 0.000001f) return 1.0f;
        const float qx = ux / kx, qy = uy / ky;
        // (1 - r) over the length of r's gradient: the signed distance to the edge in pixels.
        return clamp_nan((1.0f - r) / (std::sqrt(qx * qx + qy * qy) / r) + 0.5f);
      }
    }
    return 0.0f;
  }
};

void paint_geometry(RasterU16& plane, const Shape& shape, float scale, bool subtract) {
  const uint64_t W = plane.width, H = plane.height;
  const Shape S = Shape::scaled(shape, scale);
  const ShapeBounds b = Shape::bounds(S);
  GeometryCoverage g;
  g.R = {clipped_index(std::floor(b.min_x), W), clipped_index(std::floor(b.min_y), H),
         clipped_index(std::ceil(b.max_x), W), clipped_index(std::ceil(b.max_y), H)};
  const PixelRect R = g.R;
  std::vector<float> grid;
  if (const auto* r = std::get_if<Shape::Rect>(&S.v)) {
    g.kind = GeometryCoverage::Kind::Rect;
    g.X0 = r->x0, g.Y0 = r->y0, g.X1 = r->x1, g.Y1 = r->y1;
  } else if (const auto* e = std::get_if<Shape::Ellipse>(&S.v)) {
    g.kind = GeometryCoverage::Kind::Ellipse;
    g.X0 = e->x0, g.Y0 = e->y0, g.X1 = e->x1, g.Y1 = e->y1;
  } else {
    g.kind = GeometryCoverage::Kind::Grid;
    std::vector<Ring> rings;
    if (const auto* p = std::get_if<Shape::Polygon>(&S.v))
      rings.push_back(p->points);
    else
      rings = std::get<Shape::Polygons>(S.v).rings;
    const float dx = static_cast<float>(R.x0), dy = static_cast<float>(R.y0);
    for (Ring& ring : rings)
      for (ShapePoint& q : ring) q = {q.x - dx, q.y - dy};
    // Only the clipped rectangle is allocated, whatever the coordinates.
    grid = fill_polygon_rings(rings, R.x1 > R.x0 ? R.x1 - R.x0 : 0, R.y1 > R.y0 ? R.y1 - R.y0 : 0);
    g.grid = &grid;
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
  combine_plane_with(plane, F, [](float f) { return 1.0f - f; }, subtract);
}

}  // namespace

TileResult tile_result_of(Tile<uint16_t> tile) {
  TileResult r;
  if (std::optional<uint16_t> v = uniform_tile_value(tile.data())) {
    r.kind = TileResult::Kind::Uniform;
    r.value = *v;
  } else {
    r.kind = TileResult::Kind::Samples;
    r.samples = std::move(tile);
  }
  return r;
}

void apply_tile_results(RasterU16& plane, std::vector<TileResult>& results) {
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
      if (cache.size() < 16) cache.emplace_back(r.value, t);
      plane.tiles[i] = std::move(t);
    }
  }
}

void combine_plane(RasterU16& plane, const RasterU16& src, bool invert_src, bool subtract) {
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
          RasterU16 scratch = RasterU16::new_constant_plane(W, H, 0);
          for (const ShapeItem& it : p.items) paint_shape(scratch, it.shape.front(), scale, it.subtract);
          combine_plane(plane, scratch, shape.invert, subtract);
        } else if constexpr (std::is_same_v<P, Shape::Mask>) {
          // A mask without samples selects nothing (a box resample of it would give 65535 everywhere).
          if (!p.plane || p.plane->width == 0 || p.plane->height == 0) {
            combine_plane(plane, RasterU16::new_constant_plane(W, H, 0), shape.invert, subtract);
          } else if (p.plane->width == W && p.plane->height == H) {
            combine_plane(plane, *p.plane, shape.invert, subtract);
          } else {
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
  if (const auto* m = std::get_if<Mask>(&shape.v); m && !shape.invert && m->plane && m->plane->width == width &&
                                                    m->plane->height == height)
    return *m->plane;  // the same tiles, one more reference each
  RasterU16 out = RasterU16::new_constant_plane(width, height, 0);
  paint_shape(out, shape, scale, false);
  return out;
}

Result<RasterU16, JobStopped> Shape::rasterize_unless_stopped(const Shape& shape, uint64_t width, uint64_t height,
                                                               float scale) {
  RasterU16 out = rasterize(shape, width, height, scale);
  if (job::is_cancelled()) return fail(JobStopped{});
  return out;
}

std::vector<float> Shape::coverage_f32(const Shape& shape, uint64_t width, uint64_t height, float scale) {
  std::vector<uint16_t> v = flatten_plane(rasterize(shape, width, height, scale));
  std::vector<float> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = unorm16(v[i]);
  return out;
}
