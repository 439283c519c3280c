// Halving, enlarging and push-pull hole filling of the panorama blend's pyramids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "pano/blend/fill_holes.h"
#include "pano/blend/level_sums.h"
#include "pano/blend/pyramid.h"

using namespace pano::blend;

namespace {

RgbImage grey(uint64_t w, uint64_t h, const std::vector<float>& values) {
  RgbImage im(w, h);
  for (size_t i = 0; i < values.size(); ++i) im.pixels[i] = {values[i], values[i] * 2, -values[i]};
  return im;
}

Plane plane(uint64_t w, uint64_t h, const std::vector<float>& values) {
  Plane p(w, h);
  p.pixels = values;
  return p;
}

std::vector<float> reds(const RgbImage& im) {
  std::vector<float> out;
  for (const Rgb& p : im.pixels) out.push_back(p[0]);
  return out;
}

}  // namespace

TEST(PanoPyramid, HalvingKeepsTheSampleOverEveryEvenSourceSample) {
  struct Case {
    uint64_t w, h;
    std::vector<float> in;
    uint64_t ow, oh;
    std::vector<float> out;
  };
  const Case cases[] = {
      // Output 2 is centred on column 4; columns 5 and 6 read as column 4: (6 + 4 + 1) / 16 of its 16.
      {5, 1, {0, 0, 0, 0, 16}, 3, 1, {0, 1, 11}},
      {1, 5, {0, 0, 0, 0, 16}, 1, 3, {0, 1, 11}},
      {1, 1, {7}, 1, 1, {7}},
      {6, 1, {16, 0, 0, 0, 0, 0}, 3, 1, {11, 1, 0}},
      {2, 2, {1, 1, 1, 1}, 1, 1, {1}},
      {3, 2, {0, 16, 0, 0, 16, 0}, 2, 1, {4, 4}},
  };
  for (const Case& c : cases) {
    const RgbImage r = reduce_rgb(grey(c.w, c.h, c.in));
    ASSERT_EQ(r.width, c.ow);
    ASSERT_EQ(r.height, c.oh);
    EXPECT_EQ(reds(r), c.out) << c.w << " x " << c.h;
    for (size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_EQ(r.pixels[i][1], 2 * c.out[i]);
      EXPECT_EQ(r.pixels[i][2], -c.out[i]);
    }
    const Plane p = reduce_plane(plane(c.w, c.h, c.in));
    EXPECT_EQ(p.width, c.ow);
    EXPECT_EQ(p.height, c.oh);
    EXPECT_EQ(p.pixels, c.out);
  }
}

TEST(PanoPyramid, MaskedHalvingWeightsOnlyTheHorizontalPass) {
  // Row sums of the taps that fall on set mask cells: 0.0625 + 0.25 + 0.375 + 0.0625 = 0.75 for both outputs.
  const RgbImage r = reduce_masked_rgb(grey(3, 1, {2, 2, 2}), plane(3, 1, {1, 0, 1}));
  EXPECT_EQ(reds(r), (std::vector<float>{1.5f, 1.5f}));
  // A mask varying down a column weights each row in the horizontal pass; the vertical pass mixes the rows.
  const RgbImage col = reduce_masked_rgb(grey(1, 3, {4, 4, 4}), plane(1, 3, {1, 0.5f, 0}));
  ASSERT_EQ(col.height, 2u);
  EXPECT_FLOAT_EQ(col.pixels[0][0], 4 * (0.0625f + 0.25f + 0.375f + 0.25f * 0.5f));
  EXPECT_FLOAT_EQ(col.pixels[1][0], 4 * (0.0625f + 0.25f * 0.5f));
}

TEST(PanoPyramid, EnlargingIsBilinearBetweenHalfIntegerCentres) {
  const RgbImage one = expand_rgb(grey(1, 1, {3}), 2, 2);
  EXPECT_EQ(reds(one), (std::vector<float>{3, 3, 3, 3}));
  // Sampled at 0, 0.25, 0.75 and 1 (the first and last clamped).
  const RgbImage row = expand_rgb(grey(2, 1, {0, 1}), 4, 1);
  EXPECT_EQ(reds(row), (std::vector<float>{0, 0.25f, 0.75f, 1}));
  const RgbImage col = expand_rgb(grey(1, 2, {0, 4}), 1, 3);  // an odd target: rows at 0, 0.25 and 0.75
  EXPECT_EQ(reds(col), (std::vector<float>{0, 1, 3}));
  const RgbImage sq = expand_rgb(grey(2, 2, {0, 4, 8, 12}), 4, 4);
  EXPECT_FLOAT_EQ(sq.at(1, 1)[0], 0.75f * 0.75f * 0 + 0.75f * 0.25f * 4 + 0.25f * 0.75f * 8 + 0.25f * 0.25f * 12);
  EXPECT_FLOAT_EQ(sq.at(3, 3)[0], 12);
}

TEST(PanoPyramid, FillingLeavesCoveredPixelsAndSpreadsCoveredColour) {
  {  // all covered: nothing changes, bit for bit
    RgbImage im = grey(5, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    const RgbImage before = im;
    fill_holes(im, plane(5, 4, std::vector<float>(20, 1)));
    EXPECT_EQ(std::memcmp(im.pixels.data(), before.pixels.data(), 20 * sizeof(Rgb)), 0);
  }
  {  // nothing covered: every pixel black, whatever it held
    RgbImage im = grey(6, 3, std::vector<float>(18, 5));
    fill_holes(im, plane(6, 3, std::vector<float>(18, 0)));
    for (const Rgb& p : im.pixels) EXPECT_EQ(p, (Rgb{0, 0, 0}));
  }
  {  // one covered pixel of a 16 x 16 box colours the whole box
    RgbImage im(16, 16);
    Plane m(16, 16);
    im.at(5, 9) = {0.2f, 0.4f, 0.8f};
    m.at(5, 9) = 1;
    fill_holes(im, m);
    for (const Rgb& p : im.pixels) {
      EXPECT_NEAR(p[0], 0.2f, 1e-5f);
      EXPECT_NEAR(p[1], 0.4f, 1e-5f);
      EXPECT_NEAR(p[2], 0.8f, 1e-5f);
    }
  }
  {  // a side of 1 is returned as it is, holes included
    RgbImage im = grey(4, 1, {1, 0, 0, 1});
    const RgbImage before = im;
    fill_holes(im, plane(4, 1, {1, 0, 0, 1}));
    EXPECT_EQ(reds(im), reds(before));
  }
  {  // a long narrow box stops once the short side is 1: far from the covered end the colour fades
    RgbImage im(64, 2);
    Plane m(64, 2);
    im.at(0, 0) = im.at(0, 1) = {1, 1, 1};
    m.at(0, 0) = m.at(0, 1) = 1;
    fill_holes(im, m);
    EXPECT_NEAR(im.at(1, 0)[0], 1.0f, 1e-5f);
    EXPECT_LT(im.at(63, 0)[0], 0.5f);
    EXPECT_GE(im.at(63, 0)[0], 0.0f);
  }
}

TEST(PanoPyramid, PartlyCoveredPixelsMixTheirOwnColourWithTheFill) {
  // Left half covered red at 1, one column at half coverage; the rest is filled from the covered side.
  RgbImage im(8, 8);
  Plane m(8, 8);
  for (uint64_t y = 0; y < 8; ++y) {
    for (uint64_t x = 0; x < 4; ++x) {
      im.at(x, y) = {1, 0, 0};
      m.at(x, y) = 1;
    }
    im.at(4, y) = {3, 0, 0};
    m.at(4, y) = 0.5f;
  }
  fill_holes(im, m);
  for (uint64_t y = 0; y < 8; ++y) {
    EXPECT_EQ(im.at(0, y)[0], 1.0f);
    // 3 x 0.5 + fill x 0.5 with a fill between the covered colours 1 and 3
    EXPECT_GT(im.at(4, y)[0], 1.5f + 0.5f);
    EXPECT_LT(im.at(4, y)[0], 1.5f + 1.5f);
    for (uint64_t x = 5; x < 8; ++x) {
      EXPECT_GE(im.at(x, y)[0], 1.0f);
      EXPECT_LE(im.at(x, y)[0], 3.0f);
    }
  }
}

TEST(PanoPyramid, AddingAnEnlargedLevelMatchesEnlargingThenAdding) {
  RgbImage coarse(3, 2), fine(5, 4);
  for (size_t i = 0; i < coarse.pixels.size(); ++i) coarse.pixels[i] = {float(i) * 0.37f, 1.0f / float(i + 3), -float(i)};
  for (size_t i = 0; i < fine.pixels.size(); ++i) fine.pixels[i] = {float(i) * 0.11f, 0.5f, float(i % 3)};
  const RgbImage up = expand_rgb(coarse, 5, 4);
  RgbImage expected = fine;
  for (size_t i = 0; i < expected.pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) expected.pixels[i][c] += up.pixels[i][c];
  add_expanded_rgb(fine, coarse);
  EXPECT_EQ(std::memcmp(fine.pixels.data(), expected.pixels.data(), fine.pixels.size() * sizeof(Rgb)), 0);
}

TEST(PanoPyramid, ABandIsItsLevelLessTheEnlargedCoarserLevelWhereverItsMaskIsAboveZero) {
  // An odd-sized level at an offset into larger sums that already hold something; the mask has zeros, a
  // negative value and fractions.
  RgbImage level(7, 5), coarse(4, 3), colour(10, 8);
  Plane mask(7, 5), weight(10, 8);
  for (size_t i = 0; i < level.pixels.size(); ++i) {
    level.pixels[i] = {float(i) * 0.21f, 1.0f / float(i + 2), float(i % 5) - 2};
    mask.pixels[i] = i % 4 == 0 ? 0.0f : i % 7 == 0 ? -0.5f : float(i % 3 + 1) / 3;
  }
  for (size_t i = 0; i < coarse.pixels.size(); ++i) coarse.pixels[i] = {float(i) * 0.3f, 0.25f, -float(i)};
  for (size_t i = 0; i < colour.pixels.size(); ++i) colour.pixels[i] = {0.5f, float(i), 1}, weight.pixels[i] = 0.125f;
  RgbImage expected = colour;
  Plane expected_weight = weight;
  const RgbImage up = expand_rgb(coarse, 7, 5);
  for (uint64_t y = 0; y < 5; ++y)
    for (uint64_t x = 0; x < 7; ++x) {
      const float w = mask.at(x, y);
      if (!(w > 0)) continue;
      for (int c = 0; c < 3; ++c) expected.at(x + 2, y + 3)[c] += w * (level.at(x, y)[c] - up.at(x, y)[c]);
      expected_weight.at(x + 2, y + 3) += w;
    }
  accumulate_band(colour, weight, 2, 3, level, coarse, mask);
  EXPECT_EQ(std::memcmp(colour.pixels.data(), expected.pixels.data(), colour.pixels.size() * sizeof(Rgb)), 0);
  EXPECT_EQ(weight.pixels, expected_weight.pixels);
}
