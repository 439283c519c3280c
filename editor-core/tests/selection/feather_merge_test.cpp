// Feathered shapes merged into planes that already hold a selection, against the merge written out pixel by
// pixel from the band itself: tiles merged by their uniform values must agree with every pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "selection/feather.h"
#include "selection/shape_fixture.h"

namespace {

constexpr uint64_t W = 700, H = 600;

// Kind 0 is an empty selection, 1 a full one, and 2 mixes uniform tiles of 40000 and 0 with random
// rows at the top, so tiles with and without a single value both get merged. The fixed seed keeps
// failures repeatable.
RasterU16 old_plane(int kind) {
  RasterU16 p = RasterU16::new_constant_plane(W, H, kind == 1 ? 65535 : 0);
  if (kind == 2) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> v(0, 65535);
    for (size_t i = 0; i < p.tiles.size(); i += 2) p.set_tile(i, Tile<uint16_t>::filled(40000));
    for (uint64_t y = 0; y < 40; ++y)
      for (uint64_t x = 0; x < W; ++x) p.pixel_mut(x, y) = uint16_t(v(rng));
  }
  return p;
}

std::vector<uint16_t> reference(const RasterU16& old, const Shape& inner_in, float w, FeatherSide side,
                                bool feather_inverted, bool subtract) {
  // The inner shape is rasterized without its inversion, which is applied to the finished coverage
  // further down.
  Shape inner = inner_in;
  const bool inner_inverted = inner.invert;
  inner.invert = false;
  // Growing an inverted shape is shrinking the plain one, so 0 and 2 trade places and 1 stays.
  const FeatherSide s2 = inner_inverted ? FeatherSide(2 - int(side)) : side;
  const RasterU16 I = Shape::rasterize(inner, W, H, 1.0f);
  // For the polygon of width 70, Outward, the margin is 1.25 * 70 + 2 = 89.5. Its x range 10..690
  // then becomes -79.5..779.5, clipped to 0..700.
  const float m = (s2 == FeatherSide::Outward ? 1.25f : s2 == FeatherSide::Centered ? 0.75f : 0.0f) * w + 2.0f;
  const ShapeBounds b = Shape::bounds(inner);
  // Testing v > 0 first keeps negative and NaN values away from the unsigned cast, where they
  // would be undefined.
  auto clip = [](float v, uint64_t limit) { return v > 0.0f ? std::min<uint64_t>(uint64_t(v), limit) : 0; };
  const PixelRect B{clip(std::floor(b.min_x - m), W), clip(std::floor(b.min_y - m), H), clip(std::ceil(b.max_x + m), W),
                    clip(std::ceil(b.max_y + m), H)};
  const BandTiles band = feather_band(I, B, w, s2);
  // Outside B the coverage is 0, and exactly one inversion turns it into 1, so the whole plane
  // changes. Two inversions cancel out.
  const bool whole = inner_inverted != feather_inverted;
  std::vector<uint16_t> out = old.to_vec();
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      const bool in_b = x >= B.x0 && x < B.x1 && y >= B.y0 && y < B.y1;
      if (!whole && !in_b) continue;
      const size_t t = I.tile_index(x, y);
      float c = 0.0f;
      // A tile without band data takes its coverage straight from the rasterized inner shape.
      if (in_b)
        c = band.tile(t) ? band.tile(t)[RasterU16::element_index(x, y)] : unorm16(I.pixel_at(x, y));
      if (inner_inverted) c = 1.0f - c;
      if (feather_inverted) c = 1.0f - c;
      out[y * W + x] = combine_sample(out[y * W + x], c, subtract);
    }
  return out;
}

}  // namespace

TEST(FeatherMerge, EqualsThePixelByPixelMerge) {
  struct Case {
    Shape inner;
    float w;
    FeatherSide side;
    bool feather_inverted;
  };
  const Case cases[] = {
      {ellipse_shape(20.5f, 10.25f, 680, 590), 8, FeatherSide::Centered, false},      // narrow, full-size windows
      {ellipse_shape(20.5f, 10.25f, 680, 590), 40, FeatherSide::Centered, false},     // wide, reduced by 2
      {rect_shape(100, 300.5f, 650.25f, 560, true), 12, FeatherSide::Outward, false},  // inner inverted: whole plane
      {ellipse_shape(60, 40, 500, 420), 20, FeatherSide::Inward, true},                // the Feather inverted
      {polygon_shape({{10, 10}, {690, 30}, {350, 590}}), 70, FeatherSide::Outward, false},
  };
  for (const Case& c : cases)
    for (int kind = 0; kind < 3; ++kind)
      for (bool subtract : {false, true}) {
        Shape f = Shape::feather(c.inner, c.w, c.side);
        f.invert = c.feather_inverted;
        const RasterU16 old = old_plane(kind);
        RasterU16 got = old;
        paint_shape(got, f, 1.0f, subtract);
        // The comparison is exact, with no tolerance for rounding.
        ASSERT_EQ(samples_of(got), reference(old, c.inner, c.w, c.side, c.feather_inverted, subtract))
            << "case " << (&c - cases) << " old " << kind << " subtract " << subtract;
      }
}
