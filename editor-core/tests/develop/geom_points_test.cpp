/*
 * Checks how a point travels through a raw layer's list of geometry steps to the final picture and
 * back, which masks survive when a development is prepared, and how the auto-mask frame is sized
 * and keyed. Most expected values are exact; the round trip through many steps allows a small
 * tolerance. The mask tests build their lists in memory, and the frame test sets only an image's
 * width and height.
 */
#include <gtest/gtest.h>

#include "develop/geom_points.h"
#include "develop/prepared.h"

namespace {

RawLayer layer_of(std::vector<GeomOp> ops, uint64_t w = 6000, uint64_t h = 4000) {
  RawLayer r;
  r.geometry = std::move(ops);
  r.width = w;
  r.height = h;
  return r;
}

TEST(GeomPoints, ForwardMapping) {
  EXPECT_EQ(*point_to_final(layer_of({}), 12.5f, 7.25f), (std::array<float, 2>{12.5f, 7.25f}));
  const RawLayer cw = layer_of({GeomOp::rotate(true)});
  // A clockwise turn sends (x, y) to (height - y, x), so the source origin lands at x = 4000 and
  // the far corner at (0, 6000).
  EXPECT_EQ(*point_to_final(cw, 0, 0), (std::array<float, 2>{4000, 0}));
  EXPECT_EQ(*point_to_final(cw, 6000, 4000), (std::array<float, 2>{0, 6000}));
  for (bool h : {false, true}) EXPECT_EQ(*point_to_final(layer_of({GeomOp::flip(h), GeomOp::flip(h)}), 33, 44), (std::array<float, 2>{33, 44}));
  GeomOp crop;
  crop.kind = GeomOp::Kind::CropTo;
  crop.crop_to = {500.3f, 300.7f, 1000.4f, 0.2f, 0.0f};
  const auto sizes = geometry_step_sizes({crop}, 6000, 4000);
  // Crop sizes round to whole pixels but never reach zero: 1000.4 gives 1000 and 0.2 gives 1.
  EXPECT_EQ(sizes[1], (std::pair<uint64_t, uint64_t>{1000, 1}));
  // The centre snaps to whole-pixel edges: x0 = round(500.3 - 500) = 0, so the crop's origin is x 0.
  EXPECT_NEAR((*point_to_final(layer_of({crop}), 0.0f, 300.7f))[0], 0.0f, 1e-4);
  GeomOp zero;
  zero.kind = GeomOp::Kind::Warp;
  // A warp with its coefficients left at their defaults yields no point.
  EXPECT_FALSE(point_to_final(layer_of({zero}), 10, 10));
  // A zero width counts as 1, so x = 3 * 100 / 1 = 300, while y = 10 * 100 / 50 = 20.
  EXPECT_EQ(*point_to_final(layer_of({GeomOp::scale(100, 100)}, 0, 50), 3, 10), (std::array<float, 2>{300, 20}));
}

TEST(GeomPoints, BackAndForthAgree) {
  GeomOp turned;
  turned.kind = GeomOp::Kind::CropTo;
  turned.crop_to = {3000, 2000, 2400, 1600, 0.2f};
  GeomOp warp;
  warp.kind = GeomOp::Kind::Warp;
  warp.warp = {1.02, 0.01, -5, 0.005, 0.99, 3, 1e-6, 2e-6, 1};
  // Each step works in the frame left by the one before: after the quarter turn that is 4000 x
  // 6000, which is why 5800 fits as a vertical extent.
  const RawLayer r = layer_of({GeomOp::rotate(false), GeomOp::flip(true), GeomOp::crop_rect(100, 200, 3900, 5800), turned,
                               GeomOp::shift(-7, 11), warp, GeomOp::scale(1200, 800)});
  for (auto [x, y] : {std::pair<float, float>{3000, 2000}, {2500, 1800}, {3400, 2300}}) {
    auto f = point_to_final(r, x, y);
    ASSERT_TRUE(f);
    auto b = point_to_source(r, (*f)[0], (*f)[1]);
    ASSERT_TRUE(b);
    EXPECT_NEAR((*b)[0], x, 0.05);
    EXPECT_NEAR((*b)[1], y, 0.05);
  }
}

TEST(PreparedDevelop, MasksForBlackAndWhite) {
  auto mask = [](std::initializer_list<std::pair<size_t, float>> local, bool on = true, float amount = 1, bool parts = true) {
    rawmask::Mask m;
    m.on = on;
    m.amount = amount;
    if (parts) m.parts.push_back({});
    for (auto [i, v] : local) m.local.values[i] = v;
    return m;
  };
  Develop colour;
  colour.masks.list = std::make_shared<std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{mask({{0, 20}}, false)});
  const PreparedDevelop pc = prepare_develop(colour);
  // Without black and white the input is borrowed, not copied, even though its mask is off.
  EXPECT_TRUE(pc.borrowed());
  EXPECT_EQ(&pc.get(), &colour);
  Develop bw = colour;
  bw.bw = Bw{};
  // Only the second mask survives. The first has nothing but value 0, which black and white drops;
  // the others are off, have amount 0 or have no parts.
  bw.masks.list = std::make_shared<std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{
      mask({{0, 20}}), mask({{0, 20}, {2, 0.5f}}), mask({{2, 1}}, false), mask({{2, 1}}, true, 0), mask({{2, 1}}, true, 1, false)});
  const PreparedDevelop pb = prepare_develop(bw);
  ASSERT_EQ(pb->masks.list->size(), 1u);
  EXPECT_EQ((*pb->masks.list)[0].local.values[2], 0.5f);
  EXPECT_EQ((*pb->masks.list)[0].local.values[0], 0.0f);
  rawmask::Masks two{std::make_shared<std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{mask({{3, 10}})})};
  const size_t only2[] = {2}, both[] = {2, 3};
  // The mask's one value sits at index 3, so it counts only when 3 is among the indices asked for.
  EXPECT_TRUE(collect_active_masks(two, only2).list->empty());
  auto got = collect_active_masks(two, both);
  ASSERT_EQ(got.list->size(), 1u);
  EXPECT_EQ((*got.list)[0].local.values[3], 10.0f);
}

}  // namespace

#include "develop/auto_mask.h"

namespace {

TEST(AutoMaskFrame, ReducedSizesAndKeys) {
  struct Case {
    uint64_t w, h, rw, rh;
  } cases[] = {{6000, 4000, 1500, 1000}, {4096, 100, 2048, 50}, {2048, 2048, 2048, 2048}, {4097, 10, 1025, 3}};
  // Sides are divided by a power of two, rounding up, until the longer is at most 2048: 4097
  // halves to 2049, still too long, then to 1025.
  for (const Case& c : cases) {
    LinearImage img;
    img.width = c.w;
    img.height = c.h;
    const AutoMaskFrameKey k = auto_mask_frame_key(img, "lens");
    EXPECT_EQ(k.width, c.rw) << c.w;
    EXPECT_EQ(k.height, c.rh) << c.w;
  }
  LinearImage img;
  img.width = 100;
  img.height = 100;
  EXPECT_EQ(auto_mask_frame_key(img, "a").key, auto_mask_frame_key(img, "a").key);
  EXPECT_NE(auto_mask_frame_key(img, "a").key, auto_mask_frame_key(img, "distortion 5").key);
}

}  // namespace
