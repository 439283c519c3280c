// A layer rendered after a free transform: the pixels, K plane and mask moved together, one shown channel
// changed alone, the K plane's split, and the transform record that the points follow.
#include <gtest/gtest.h>

#include <cmath>

#include "transform/layer_render.h"

namespace {

using namespace transform;

// A 10 x 8 block at (10, 0) over transparency, colours varying by position.
RasterRgba16 block(uint64_t w = 300, uint64_t h = 64) {
  return from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
    return x >= 10 && x < 20 && y < 8 ? Rgba16{uint16_t(x * 1000), uint16_t(y * 1000), 7, 65535} : Rgba16{};
  });
}

TransformRenderInput whole_layer(const RasterRgba16& px, TransformParams p) {
  TransformRenderInput in;
  in.lifted = px;
  in.base = RasterRgba16::filled_rgba16(px.width, px.height, Rgba16{});
  in.bounds = opaque_bounds(px);
  p.pivot_x = 15, p.pivot_y = 4;
  in.params = p;
  return in;
}

TEST(LayerRender, WholePixelMovesShiftExactlyAndHalvesResample) {
  const RasterRgba16 px = block();
  TransformParams move;
  move.offset_x = 3, move.offset_y = -2;
  TransformRenderInput in = whole_layer(px, move);
  RasterU16 mask = from_fn<uint16_t>(300, 64, 0, [](uint64_t x, uint64_t) { return uint16_t(x * 100); });
  in.mask = mask;
  RasterRgba16 k = from_fn<Rgba16>(300, 64, Rgba16{}, [](uint64_t x, uint64_t y) {
    return x >= 10 && x < 20 && y < 8 ? Rgba16{40000, 40000, 40000, 65535} : Rgba16{};
  });
  in.k = std::pair{k, RasterRgba16::filled_rgba16(300, 64, Rgba16{})};
  const TransformPlanes out = render_transformed_layer(in);
  for (uint64_t y = 0; y < 6; ++y)
    for (uint64_t x = 13; x < 23; ++x) ASSERT_EQ(out.pixels.pixel_at(x, y), px.pixel_at(x - 3, y + 2)) << x << "," << y;
  EXPECT_EQ(out.pixels.pixel_at(12, 0), Rgba16{});
  EXPECT_TRUE(out.pixels.tiles[1].same_buffer(in.base.tiles[1])) << "a tile the move cannot reach stays shared";
  ASSERT_TRUE(out.k_plane && out.mask);
  EXPECT_EQ(out.k_plane->pixel_at(13, 0), (Rgba16{40000, 40000, 40000, 65535}));
  EXPECT_EQ(out.mask->pixel_at(50, 10), mask.pixel_at(47, 12)) << "the mask moves with the pixels";
  EXPECT_EQ(out.mask->pixel_at(1, 63), 65535) << "where nothing maps the mask reveals";

  // Half a pixel takes the resampling path: the block's edge is blended, not shifted.
  TransformParams half;
  half.offset_x = 0.5f;
  const TransformPlanes blurred = render_transformed_layer(whole_layer(px, half));
  const Rgba16 edge = blurred.pixels.pixel_at(10, 3);
  EXPECT_GT(edge.a, 20000);
  EXPECT_LT(edge.a, 45000);
  EXPECT_FALSE(render_transformed_layer(whole_layer(px, half)).k_plane) << "no K pair, no K plane";
}

TEST(LayerRender, OneShownChannelChangesAlone) {
  const RasterRgba16 px = from_fn<Rgba16>(64, 64, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t(x * 900), uint16_t(y * 900), uint16_t((x + y) * 400), uint16_t(x < 32 ? 65535 : 30000)};
  });
  // Green shown: the rest is the layer with green moved to the fill; the lifted part is the whole layer.
  const std::array<bool, 3> green{false, true, false};
  TransformRenderInput in;
  in.lifted = px;
  in.base = prepare_tiles(px, nullptr, {0, 0.5f, 0}, green);
  in.unchanged = px;
  in.channels = green;
  in.bounds = {0, 0, 64, 64};
  in.params.pivot_x = 32, in.params.pivot_y = 32;
  in.params.offset_x = 5;
  const TransformPlanes out = render_transformed_layer(in);
  for (uint64_t y = 0; y < 64; y += 7)
    for (uint64_t x = 0; x < 64; x += 5) {
      const Rgba16 a = out.pixels.pixel_at(x, y), b = px.pixel_at(x, y);
      ASSERT_EQ(a.r, b.r);
      ASSERT_EQ(a.b, b.b);
      ASSERT_EQ(a.a, b.a);
    }
  EXPECT_EQ(out.pixels.pixel_at(20, 9).g, px.pixel_at(15, 9).g) << "green moved by 5";

  // K shown alone: no colour channel may change, so the pixels come back as they were.
  in.channels = {false, false, false};
  const TransformPlanes k_only = render_transformed_layer(in);
  for (uint64_t x = 0; x < 64; x += 3) ASSERT_EQ(k_only.pixels.pixel_at(x, 9), px.pixel_at(x, 9));
}

TEST(LayerRender, KPlaneSplits) {
  const RasterRgba16 k = RasterRgba16::filled_rgba16(300, 40, Rgba16{20000, 20000, 20000, 65535});
  const RasterRgba16 k_small = RasterRgba16::filled_rgba16(150, 20, Rgba16{20000, 20000, 20000, 65535});
  RasterU16 cov = RasterU16::new_constant_plane(300, 40, 0);
  for (uint64_t x = 0; x < 100; ++x) cov.pixel_mut(x, 5) = 65535;
  // All channels: split like the pixels, the small plane (no coverage of its size) wholly lifted.
  const KSplit all = split_k_planes(k, k_small, &cov, nullptr, true, 1.0f);
  EXPECT_EQ(all.lifted_full.pixel_at(5, 5).a, 65535);
  EXPECT_EQ(all.lifted_full.pixel_at(5, 6).a, 0);
  EXPECT_EQ(all.base_full.pixel_at(5, 5).a, 0);
  EXPECT_EQ(all.base_full.pixel_at(5, 6).a, 65535);
  EXPECT_TRUE(all.lifted_reduced.tiles[0].same_buffer(k_small.tiles[0]));
  EXPECT_EQ(all.base_reduced.pixel_at(3, 3), Rgba16{});
  // K alone: the base is the plane moved to the fill level where it is covered.
  const KSplit one = split_k_planes(k, k_small, &cov, nullptr, false, 1.0f);
  EXPECT_EQ(one.base_full.pixel_at(5, 5), (Rgba16{65535, 65535, 65535, 65535}));
  EXPECT_EQ(one.base_full.pixel_at(5, 6), k.pixel_at(5, 6));
  EXPECT_EQ(one.lifted_full.pixel_at(5, 6).a, 0);
}

TEST(LayerRender, TheRecordMapsPointsAsTheRenderDoes) {
  TransformParams t;
  EXPECT_TRUE(t.is_identity());
  t.pivot_x = 100, t.pivot_y = 50;
  EXPECT_TRUE(t.is_identity()) << "the pivot does not count";
  t.scale_x = -1;
  EXPECT_FALSE(t.is_identity());
  const auto [x, y] = t.map(110, 60);
  EXPECT_FLOAT_EQ(x, 90);
  EXPECT_FLOAT_EQ(y, 60);
  t.angle = 0.3f, t.offset_x = 7, t.offset_y = -3;
  const auto p = t.map(12, 34);
  const TransformParams half = t.scaled(0.5f);
  const auto q = half.map(6, 17);
  EXPECT_NEAR(q.first, p.first * 0.5f, 1e-4);
  EXPECT_NEAR(q.second, p.second * 0.5f, 1e-4);
}

}  // namespace
