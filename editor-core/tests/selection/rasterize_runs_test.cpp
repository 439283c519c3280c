// The run-based rasteriser against a plain pixel-by-pixel reference: every sample must come out equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "selection/coverage.h"
#include "selection/rasterize.h"
#include "selection/shape_fixture.h"

namespace {

// With tiles of 256, the last column is 188 pixels wide and the last row 48 high.
constexpr uint64_t W = 700, H = 560;  // 3 x 3 tiles, the last column and row partial

// A NaN fails both comparisons and is returned as it is.
float clamp_nan(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The coverage rules written out plainly, pixel by pixel.
float rect_at(const Shape::Rect& r, uint64_t x, uint64_t y) {
  const float fx = float(x), fy = float(y);
  // Coverage is the overlap of the pixel's unit square with the rectangle, width times height. An
  // edge at x0 = 255.5 leaves pixel 255 a width of 0.5; a pixel beside the rectangle gets a
  // negative overlap, clamped to 0.
  return clamp_nan(std::fmin(fx + 1.0f, r.x1) - std::fmax(fx, r.x0)) *
         clamp_nan(std::fmin(fy + 1.0f, r.y1) - std::fmax(fy, r.y0));
}
float ellipse_at(const Shape::Ellipse& e, uint64_t x, uint64_t y) {
  const float kx = (e.x1 - e.x0) * 0.5f, ky = (e.y1 - e.y0) * 0.5f;
  // Written as a negated test so that NaN radii also give 0, and the divisions below never see a
  // zero radius.
  if (!(kx > 0.0f) || !(ky > 0.0f)) return 0.0f;
  const float ux = (float(x) + 0.5f - (e.x0 + kx)) / kx, uy = (float(y) + 0.5f - (e.y0 + ky)) / ky;
  const float r = std::sqrt(ux * ux + uy * uy);
  // At the centre r is 0 and the division by r below would fail.
  if (r < 0.000001f) return 1.0f;
  const float qx = ux / kx, qy = uy / ky;
  // Dividing 1 - r by the length of its gradient turns it into an approximate distance to the rim
  // in pixels, and the 0.5 puts half coverage on the rim. For a circle of radius 10, r = 0.98
  // gives 0.02 / 0.1 = 0.2 pixels inside, so coverage 0.7.
  return clamp_nan((1.0f - r) / (std::sqrt(qx * qx + qy * qy) / r) + 0.5f);
}

// Negative and NaN values become 0 before the cast, which is undefined for negative floats below
// -1.
uint64_t clip(float v, uint64_t limit) { return v > 0.0f ? std::min<uint64_t>(uint64_t(v), limit) : 0; }

// old merged with the shape pixel by pixel; polygons read fill_polygon_rings over their clipped rectangle.
std::vector<uint16_t> reference(const RasterU16& old, const Shape& s, bool subtract) {
  // Starting inside out lets the first ring point replace all four bounds. Rectangles and ellipses
  // set them directly and leave rings empty.
  float bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
  std::vector<Ring> rings;
  if (const auto* r = std::get_if<Shape::Rect>(&s.v)) {
    bx0 = r->x0, by0 = r->y0, bx1 = r->x1, by1 = r->y1;
  } else if (const auto* e = std::get_if<Shape::Ellipse>(&s.v)) {
    bx0 = e->x0, by0 = e->y0, bx1 = e->x1, by1 = e->y1;
  } else if (const auto* p = std::get_if<Shape::Polygon>(&s.v)) {
    rings = {p->points};
  } else {
    // std::get throws for any other alternative, so a group cannot be passed to this reference.
    rings = std::get<Shape::Polygons>(s.v).rings;
  }
  for (const Ring& ring : rings)
    for (ShapePoint p : ring) bx0 = std::min(bx0, p.x), bx1 = std::max(bx1, p.x), by0 = std::min(by0, p.y), by1 = std::max(by1, p.y);
  // Rounding outwards keeps partly covered pixels: 255.5 to 512.75 becomes columns 255 up to, not
  // including, 513.
  const uint64_t x0 = clip(std::floor(bx0), W), y0 = clip(std::floor(by0), H);
  const uint64_t x1 = clip(std::ceil(bx1), W), y1 = clip(std::ceil(by1), H);
  std::vector<float> grid;
  if (!rings.empty()) {
    // The grid starts at the clipped corner, so the points move with it; rings holds copies and
    // the shape stays unchanged.
    for (Ring& ring : rings)
      for (ShapePoint& p : ring) p = {p.x - float(x0), p.y - float(y0)};
    grid = fill_polygon_rings(rings, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0);
  }
  std::vector<uint16_t> out = old.to_vec();
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      float c = 0.0f;
      if (x >= x0 && x < x1 && y >= y0 && y < y1) {
        if (const auto* r = std::get_if<Shape::Rect>(&s.v))
          c = rect_at(*r, x, y);
        else if (const auto* e = std::get_if<Shape::Ellipse>(&s.v))
          c = ellipse_at(*e, x, y);
        else
          c = grid[(y - y0) * (x1 - x0) + (x - x0)];
      }
      uint16_t& v = out[y * W + x];
      // Pixels outside the box are merged too, because an inverted shape covers them fully.
      v = combine_sample(v, s.invert ? 1.0f - c : c, subtract);
    }
  return out;
}

// A plane to paint into: uniform tiles of 0 and 65535 beside tiles of noise.
RasterU16 old_plane(std::mt19937& rng, int kind) {
  RasterU16 p = RasterU16::new_constant_plane(W, H, kind == 1 ? 65535 : 0);
  if (kind == 2) {
    std::uniform_int_distribution<int> v(0, 65535);
    // Even tiles become full and odd ones stay 0. The noise rows then overwrite parts of the lower
    // two tile rows, while the top row keeps its uniform tiles.
    for (size_t i = 0; i < p.tiles.size(); i += 2) p.set_tile(i, Tile<uint16_t>::filled(65535));
    for (uint64_t y = 300; y < 520; ++y)
      for (uint64_t x = 0; x < W; ++x) p.pixel_mut(x, y) = uint16_t(v(rng));
  }
  return p;
}

Ring random_ring(std::mt19937& rng, float cx, float cy, float rad, int n) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Ring r;
  for (int i = 0; i < n; ++i) {
    // The jitter reaches 0.3 radians. With 60 points the step is only about 0.105, so neighbours
    // can swap order and the ring may cross itself.
    const float a = float(i) / float(n) * 6.2831855f + u(rng) * 0.3f;
    const float d = rad * (0.4f + 0.6f * u(rng));
    r.push_back({cx + d * std::cos(a), cy + d * std::sin(a)});
  }
  return r;
}

}  // namespace

TEST(RasterizeRuns, EqualsThePixelByPixelReference) {
  // A fixed seed keeps the shape numbers in failure messages repeatable.
  std::mt19937 rng(20261215);
  // The range overshoots the plane on every side, so random shapes are often clipped.
  std::uniform_real_distribution<float> pos(-120.0f, 820.0f), u(0.0f, 1.0f);
  std::vector<Shape> shapes = {
      // Edges through tile corners, wholly inside tiles, beyond the plane and far larger than it.
      ellipse_shape(0, 0, 700, 560), ellipse_shape(10.5f, 20.25f, 690.75f, 540.5f, true),
      ellipse_shape(-50000, -300, 50350.5f, 860.25f), ellipse_shape(-3, 200.5f, 9000, 203.75f),
      ellipse_shape(300.2f, 100, 300.9f, 500), ellipse_shape(5, 5, 5.5f, 5.25f), ellipse_shape(256, 256, 512, 512, true),
      rect_shape(0, 0, 700, 560), rect_shape(255.5f, 3.25f, 512.75f, 555.5f), rect_shape(-10, 100.1f, 900, 100.9f, true),
      polygon_shape({{0, 0}, {700, 0}, {700, 560}, {0, 560}}),
      polygon_shape({{256, 0.125f}, {512, 0.125f}, {512, 512.375f}, {256, 512.375f}}, true),
      polygon_shape({{-40, 20.5f}, {760, 30.25f}, {20, 540.75f}, {680.5f, 520}}),  // self-crossing
  };
  for (int i = 0; i < 40; ++i) {
    const float a = pos(rng), b = pos(rng), c = pos(rng), d = pos(rng);
    const bool inv = u(rng) < 0.3f;
    // Sorting the corners keeps x0 <= x1 and y0 <= y1.
    if (i % 3 == 0) shapes.push_back(ellipse_shape(std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d), inv));
    if (i % 3 == 1) shapes.push_back(rect_shape(std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d), inv));
    if (i % 3 == 2) {
      Shape s = polygon_shape(random_ring(rng, a, c, 50.0f + 400.0f * u(rng), 3 + int(u(rng) * 60)), inv);
      if (i % 2 == 0) {
        // A second ring: holes and crossings by the even-odd rule.
        Shape::Polygons two{{std::get<Shape::Polygon>(s.v).points, random_ring(rng, b, d, 200.0f, 12)}};
        // Only the geometry is replaced; the invert flag set above stays.
        s.v = two;
      }
      shapes.push_back(s);
    }
  }
  int n = 0;
  for (const Shape& s : shapes) {
    for (int kind = 0; kind < 3; ++kind)
      for (bool subtract : {false, true}) {
        // Each of the 318 combinations (53 shapes, 3 planes, add or subtract) seeds its own noise.
        std::mt19937 noise(uint32_t(n++));
        const RasterU16 old = old_plane(noise, kind);
        // Painting goes into a copy, since the reference needs the old samples afterwards.
        RasterU16 got = old;
        paint_shape(got, s, 1.0f, subtract);
        ASSERT_EQ(samples_of(got), reference(old, s, subtract)) << "shape " << (&s - shapes.data()) << " old " << kind
                                                                << " subtract " << subtract;
      }
  }
}
