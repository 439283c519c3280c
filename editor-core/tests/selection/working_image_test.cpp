// The selection tools' working images: the 3 x 3 mean, the 3-tap blur, the brush disc and the working-size rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "raster/resample.h"
#include "selection/working_image.h"
#include "working_image_fixture.h"

using tools_fixture::hash01;
using tools_fixture::on_one_thread;
using tools_fixture::triples;

namespace {

bool same_triples(const RgbTriples& a, const RgbTriples& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
  return true;
}

}  // namespace

TEST(WorkingImage, AveragedSamplesDivideByTheNeighboursInside) {
  // 1 x 1 unchanged; 2 x 2 every output the mean of all four.
  RgbTriples one = {{0.3f, 0.6f, 0.9f}};
  RgbTriples a1 = averaged_rgb_samples(one, 1, 1);
  ASSERT_EQ(a1.size(), 1u);
  EXPECT_EQ(a1[0].r, 0.3f);
  EXPECT_EQ(a1[0].b, 0.9f);
  RgbTriples four = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  RgbTriples a4 = averaged_rgb_samples(four, 2, 2);
  for (const PremultipliedRgb& p : a4) {
    EXPECT_FLOAT_EQ(p.r, 0.5f);
    EXPECT_FLOAT_EQ(p.g, 0.5f);
    EXPECT_FLOAT_EQ(p.b, 0.5f);
  }
  // One bright pixel at (0, 0) of a 4 x 4 image: the corner divides by 4, the edge by 6, the inside by 9.
  RgbTriples spot = triples(4, 4, [](uint64_t x, uint64_t y) {
    return PremultipliedRgb{x == 0 && y == 0 ? 36.0f : 0.0f, 0, 0};
  });
  RgbTriples as = averaged_rgb_samples(spot, 4, 4);
  EXPECT_EQ(as[0].r, 9.0f);
  EXPECT_EQ(as[1].r, 6.0f);
  EXPECT_EQ(as[5].r, 4.0f);
  EXPECT_EQ(as[2].r, 0.0f);
  // A short buffer and a zero size give nothing.
  EXPECT_TRUE(averaged_rgb_samples(four, 3, 2).empty());
  EXPECT_TRUE(averaged_rgb_samples(four, 0, 2).empty());
}

TEST(WorkingImage, BoxBlurSpreadsANinthAndCountsEdgesTwice) {
  std::vector<float> plane(7 * 6, 0.0f);
  plane[3 * 7 + 3] = 1.0f;
  std::vector<float> out = box_blur_3x3(plane, 7, 6);
  for (uint64_t y = 0; y < 6; ++y)
    for (uint64_t x = 0; x < 7; ++x) {
      const bool near = x >= 2 && x <= 4 && y >= 2 && y <= 4;
      EXPECT_FLOAT_EQ(out[y * 7 + x], near ? 1.0f / 9.0f : 0.0f) << x << "," << y;
    }
  std::vector<float> corner(5 * 5, 0.0f);
  corner[0] = 1.0f;
  std::vector<float> c = box_blur_3x3(corner, 5, 5);
  EXPECT_FLOAT_EQ(c[0], 4.0f / 9.0f);
  EXPECT_FLOAT_EQ(c[1], 2.0f / 9.0f);
  EXPECT_FLOAT_EQ(c[6], 1.0f / 9.0f);
  // A constant plane stays constant, a single column too.
  std::vector<float> flat(3 * 4, 0.7f);
  for (float v : box_blur_3x3(flat, 3, 4)) EXPECT_FLOAT_EQ(v, 0.7f);
  std::vector<float> column = {0.0f, 3.0f, 0.0f};
  std::vector<float> cb = box_blur_3x3(column, 1, 3);
  EXPECT_FLOAT_EQ(cb[0], 1.0f);
  EXPECT_FLOAT_EQ(cb[1], 1.0f);
  EXPECT_TRUE(box_blur_3x3(column, 2, 3).empty());
}

TEST(WorkingImage, OneThreadAndManyGiveTheSameBits) {
  const uint64_t w = 301, h = 207;
  RgbTriples img = triples(w, h, [](uint64_t x, uint64_t y) {
    return PremultipliedRgb{hash01(x, y, 1), hash01(x, y, 2) * 3.0f, hash01(x, y, 3) * 1e-3f};
  });
  std::vector<float> plane(w * h);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = img[i].g;
  RgbTriples many = averaged_rgb_samples(img, w, h);
  RgbTriples one = on_one_thread([&] { return averaged_rgb_samples(img, w, h); });
  EXPECT_TRUE(same_triples(many, one));
  std::vector<float> bm = box_blur_3x3(plane, w, h);
  std::vector<float> b1 = on_one_thread([&] { return box_blur_3x3(plane, w, h); });
  EXPECT_EQ(bm, b1);
}

TEST(WorkingImage, DiscPixelsAndTheFallbackPixel) {
  // Radius 1 around (2, 2): the four centres at distance sqrt(0.5).
  EXPECT_EQ(disc_pixels(2.0f, 2.0f, 1.0f, 5, 5), (std::vector<uint32_t>{6, 7, 11, 12}));
  // Radius 1.5 around a pixel centre: the 3 x 3 block minus nothing (corners at sqrt(2) <= 1.5).
  EXPECT_EQ(disc_pixels(2.5f, 2.5f, 1.5f, 5, 5).size(), 9u);
  // A tiny disc between centres seeds the pixel under the point; outside the image nothing.
  EXPECT_EQ(disc_pixels(3.1f, 1.2f, 0.1f, 5, 5), (std::vector<uint32_t>{8}));
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Outside {
    float x, y, r;
  };
  for (Outside o : {Outside{-3, 2, 1}, Outside{9, 2, 2}, Outside{2, 5.2f, 0.1f}, Outside{nan, 2, 1},
                    Outside{2, nan, 1}, Outside{inf, 2, 1}, Outside{-inf, -inf, inf},
                    Outside{-1e30f, 1e30f, 3}})
    EXPECT_TRUE(disc_pixels(o.x, o.y, o.r, 5, 5).empty()) << o.x << "," << o.y << "," << o.r;
  // A NaN radius holds no centre: the pixel under the point.
  EXPECT_EQ(disc_pixels(1.5f, 1.5f, nan, 5, 5), (std::vector<uint32_t>{6}));
  // A disc clipped at the border keeps only pixels inside.
  for (uint32_t i : disc_pixels(0.0f, 0.0f, 2.0f, 5, 5)) EXPECT_LT(i, 25u);
  EXPECT_TRUE(disc_pixels(1, 1, 3, 0, 0).empty());
}

TEST(WorkingImage, WorkingSizeRule) {
  struct Case {
    WorkingTool tool;
    uint64_t w, h;
    float radius;
    WorkingSize expect;
  };
  const Case cases[] = {
      {WorkingTool::Wand, 800, 600, 10, {800, 600}},     // never enlarged
      {WorkingTool::Wand, 6000, 4000, 10, {1024, 683}},  // 4000 * 1024 / 6000 = 682.67
      {WorkingTool::Wand, 0, 0, 10, {1, 1}},             // zero-size documents count as 1 x 1
      {WorkingTool::Wand, 100000, 1, 10, {1024, 1}},     // never below one pixel
      {WorkingTool::QuickSelect, 6000, 4000, 10, {2048, 1365}},  // 4000 * 2048 / 6000 = 1365.33
      {WorkingTool::QuickSelect, 6000, 4000, 96, {2048, 1365}},  // 2048 / 6000 is below 48 / 96
      {WorkingTool::QuickSelect, 6000, 4000, 200, {1440, 960}},  // 48 / 200 is below 2048 / 6000
      {WorkingTool::QuickSelect, 1000, 500, 100, {480, 240}},    // brush radius to 48 working pixels
      {WorkingTool::QuickSelect, 1000, 500, std::numeric_limits<float>::quiet_NaN(), {1000, 500}},
  };
  for (const Case& c : cases) {
    WorkingSize s = working_request(c.tool, c.w, c.h, c.radius);
    EXPECT_EQ(s, c.expect) << c.w << "x" << c.h << " r " << c.radius;
  }
}

TEST(WorkingImage, MadeFromTheCompositeTheCanvasGave) {
  // A 40 x 30 document for the wand: the canvas answers at the requested size; the image is the 3 x 3 mean of
  // the premultiplied pixels and the scale is 1.
  RasterRgbaF32 comp = RasterRgbaF32::filled_rgba_f32(40, 30, {0.5f, 0.25f, 1.0f, 0.5f});
  comp.pixel_mut(10, 10) = {1.0f, 1.0f, 1.0f, 0.0f};  // transparent: premultiplies to black whatever its colour
  WorkingImage wi = make_working_image(comp, WorkingTool::Wand, 40, 5, working_request(WorkingTool::Wand, 40, 30, 5));
  ASSERT_EQ(wi.width, 40u);
  ASSERT_EQ(wi.height, 30u);
  EXPECT_EQ(wi.scale, 1.0f);
  EXPECT_FLOAT_EQ(wi.image[0].r, 0.25f);
  EXPECT_FLOAT_EQ(wi.image[0].b, 0.5f);
  EXPECT_FLOAT_EQ(wi.image[10 * 40 + 10].r, 0.25f * 8.0f / 9.0f);

  // The canvas answered 2 x larger than asked: the wand reduces to the rule's size of what it got (here 2048
  // wide would exceed 1024, so 1024 x 768) and the scale takes both ratios.
  RasterRgbaF32 big = RasterRgbaF32::filled_rgba_f32(2048, 1536, {0.2f, 0.4f, 0.6f, 1.0f});
  WorkingImage wb = make_working_image(big, WorkingTool::Wand, 4000, 5, {1024, 768});
  EXPECT_EQ(wb.width, 1024u);
  EXPECT_EQ(wb.height, 768u);
  EXPECT_FLOAT_EQ(wb.scale, (1024.0f / 4000.0f) * (1024.0f / 2048.0f));
  EXPECT_FLOAT_EQ(wb.image[500].g, 0.4f);

  // One pixel more than asked on each side: quick selection keeps it (its rule gives 2048 x 1365, within 2),
  // the wand reduces it to its rule's 1024 x 683.
  RasterRgbaF32 near = RasterRgbaF32::filled_rgba_f32(2049, 1366, {1, 1, 1, 1});
  WorkingImage q = make_working_image(near, WorkingTool::QuickSelect, 6000, 10, {2048, 1365});
  EXPECT_EQ(q.width, 2049u);
  EXPECT_EQ(q.height, 1366u);
  EXPECT_FLOAT_EQ(q.scale, 2048.0f / 6000.0f);
  RasterRgbaF32 near_wand = RasterRgbaF32::filled_rgba_f32(1025, 684, {1, 1, 1, 1});
  WorkingImage qw = make_working_image(near_wand, WorkingTool::Wand, 3000, 10, {1024, 683});
  EXPECT_EQ(qw.width, 1024u);
  EXPECT_EQ(qw.height, 683u);
  EXPECT_FLOAT_EQ(qw.scale, (1024.0f / 3000.0f) * (1024.0f / 1025.0f));
  // The wand's rule on 1100 x 20: 1024 x 19 (18.6 rounds up), not kept.
  RasterRgbaF32 wide = RasterRgbaF32::filled_rgba_f32(1100, 20, {1, 1, 1, 1});
  WorkingImage ww = make_working_image(wide, WorkingTool::Wand, 1100, 5, {1024, 19});
  EXPECT_EQ(ww.width, 1024u);
  EXPECT_EQ(ww.height, 19u);

  // No composite: an empty image.
  WorkingImage none = make_working_image(RasterRgbaF32{}, WorkingTool::Wand, 40, 5, {40, 30});
  EXPECT_EQ(none.width, 0u);
  EXPECT_TRUE(none.image.empty());
}

TEST(WorkingImage, ReductionSpansOfTenColumnsToThree) {
  // The reduction shares its span rule: 3.3333333 gives columns 0..3, 3..6 and 6..9.
  EXPECT_EQ(split_range_even(10, 1, 3, 1).spans,
            (std::vector<std::pair<uint64_t, uint64_t>>{{0, 4}, {3, 7}, {6, 10}}));
}
