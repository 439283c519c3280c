// The magic wand: its octagon on a uniform image, the colour-step and colour-centre limits, the noise level,
// repeated picks, bad picks and the softened mask.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "selection/wand.h"
#include "working_image_fixture.h"

using tools_fixture::hash01;
using tools_fixture::on_one_thread;
using tools_fixture::triples;

namespace {

MagicWand wand_of(RgbTriples img, uint64_t w, uint64_t h, float scale = 1.0f) {
  auto r = MagicWand::build(std::move(img), w, h, scale);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

RgbTriples uniform(uint64_t w, uint64_t h, PremultipliedRgb c = {0.4f, 0.5f, 0.6f}) {
  return triples(w, h, [&](uint64_t, uint64_t) { return c; });
}

size_t count_selected(const MagicWand& wand) {
  size_t n = 0;
  for (uint8_t s : wand.selected()) n += s;
  return n;
}

}  // namespace

TEST(MagicWand, UniformImageSelectsTheOctagonAroundTheDisc) {
  // 64 x 64: the length term stops growth at a path length of 0.4 * 64 = 25.6 from the nearest seed. The seeds
  // of a radius-1 disc at (25, 25) are the four pixels around that point.
  const uint64_t n = 64;
  MagicWand wand = wand_of(uniform(n, n), n, n);
  wand.select_at(25.0f, 25.0f, 1.0f);
  const double bound = 0.4 * n;
  size_t expected = 0;
  for (uint64_t y = 0; y < n; ++y)
    for (uint64_t x = 0; x < n; ++x) {
      const double dx = x < 24 ? 24.0 - x : x > 25 ? x - 25.0 : 0.0;
      const double dy = y < 24 ? 24.0 - y : y > 25 ? y - 25.0 : 0.0;
      const double path = std::max(dx, dy) + 0.41421356 * std::min(dx, dy);
      ASSERT_GT(std::fabs(path - bound), 1e-3);  // no pixel sits on the bound, where rounding would decide
      const bool inside = path < bound;
      expected += inside;
      EXPECT_EQ(wand.selected()[y * n + x], inside ? 1 : 0) << x << "," << y;
      if (inside) {
        EXPECT_NEAR(wand.cost()[y * n + x], path / bound, 1e-5);
      } else {
        EXPECT_TRUE(std::isinf(wand.cost()[y * n + x]));
      }
    }
  EXPECT_EQ(count_selected(wand), expected);
  EXPECT_EQ(wand.noise(), 0.004f);
}

TEST(MagicWand, ColourStepsAboveTheNoiseStopTheGrowth) {
  // Stripes A | B | A, B ten columns wide; the disc straddles the first border, so A and B are both centres and
  // the third stripe is reached only by a straight step B -> A. Noise is 0.004 (most pairs are equal); the
  // length term (1 / 80 a pixel) leaves most of the budget for that step.
  struct Case {
    float step_green;  // green of B; A has green 0
    bool crosses;
  };
  const float per_green = 1.7f * std::sqrt(0.45f);
  for (Case c : {Case{0.0745f / per_green, false}, Case{0.08f / per_green, false}, Case{0.05f / per_green, true}}) {
    const uint64_t w = 200, h = 30;
    RgbTriples img = triples(w, h, [&](uint64_t x, uint64_t) {
      return PremultipliedRgb{0.2f, x >= 20 && x < 30 ? c.step_green : 0.0f, 0.2f};
    });
    MagicWand wand = wand_of(img, w, h);
    ASSERT_EQ(wand.noise(), 0.004f);
    wand.select_at(20.0f, 15.0f, 3.0f);
    EXPECT_EQ(wand.selected()[15 * w + 29], 1);  // the B stripe is taken
    EXPECT_EQ(wand.selected()[15 * w + 30], c.crosses ? 1 : 0) << c.step_green;
  }
}

TEST(MagicWand, ColoursFarFromEveryCentreAreNeverTaken) {
  // A slow green ramp (each step below the noise level) from a single seed: one centre, tolerance 0.06; a pixel
  // 0.06 + 0.12 from the centre is out of reach, one within the tolerance and the length budget is taken.
  const uint64_t w = 400, h = 3;
  const float per_green = 1.7f * std::sqrt(0.45f);
  RgbTriples img = triples(w, h, [&](uint64_t x, uint64_t) {
    return PremultipliedRgb{0.1f, 0.001f * static_cast<float>(x), 0.1f};
  });
  MagicWand wand = wand_of(img, w, h);
  wand.select_at(0.5f, 1.5f, 0.25f);  // a disc smaller than a pixel seeds the pixel under it
  uint64_t right = 0;
  for (uint64_t x = 0; x < w; ++x)
    if (wand.selected()[w + x]) right = x;
  const uint64_t within_tolerance = static_cast<uint64_t>(0.06f / (0.001f * per_green));      // 52
  const uint64_t beyond_reach = static_cast<uint64_t>(0.18f / (0.001f * per_green)) + 1;       // 158
  EXPECT_GE(right, within_tolerance);
  EXPECT_LT(right, beyond_reach);
  EXPECT_LT(right, 100u);  // the centre term, not the 160-pixel length budget, stopped it
}

TEST(MagicWand, NoiseLevelIsAClampedMedianOfSampledSteps) {
  // Rows 0 and 3, columns 0 and 3 of a 5 x 5 image: four pairs.
  RgbTriples img = uniform(5, 5, {0, 0, 0});
  const float per_red = 1.7f * std::sqrt(0.35f);
  const float reds[4] = {0.004f, 0.02f, 0.03f, 0.01f};  // pairs (0,0) (3,0) (0,3) (3,3)
  const uint64_t at[4][2] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}};
  for (int i = 0; i < 4; ++i) img[at[i][1] * 5 + at[i][0] + 1].r = reds[i];
  WandPairDistances pairs(img, 5, 5);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(pairs.next().value(), reds[i] * per_red);
  EXPECT_FALSE(pairs.next().has_value());
  // Rank floor(4 / 2) = 2 of the sorted four: the 0.02 step.
  EXPECT_FLOAT_EQ(wand_noise_level(img, 5, 5), 1.5f * 0.02f * per_red);
  // Clamped to 0.004..0.06, 0.01 under two columns.
  EXPECT_EQ(wand_noise_level(uniform(5, 5), 5, 5), 0.004f);
  RgbTriples loud = triples(8, 4, [](uint64_t x, uint64_t) { return PremultipliedRgb{x % 2 ? 1.0f : 0.0f, 0, 0}; });
  EXPECT_EQ(wand_noise_level(loud, 8, 4), 0.06f);
  EXPECT_EQ(wand_noise_level(uniform(1, 9), 1, 9), 0.01f);
  EXPECT_EQ(wand_of(uniform(1, 9), 1, 9).noise(), 0.01f);
  // NaN colours do not upset the median's selection.
  RgbTriples bad = uniform(9, 9);
  for (size_t i = 0; i < bad.size(); i += 2) bad[i].g = std::numeric_limits<float>::quiet_NaN();
  const float nl = wand_noise_level(bad, 9, 9);
  EXPECT_TRUE(nl >= 0.004f && nl <= 0.06f);
}

TEST(MagicWand, PicksAddUpAndASelectedDiscChangesNothing) {
  const uint64_t w = 80, h = 40;
  // Two uniform halves split by a strong edge: a pick in each half selects both, separately.
  RgbTriples img = triples(w, h, [](uint64_t x, uint64_t) {
    return x < 40 ? PremultipliedRgb{0.9f, 0.1f, 0.1f} : PremultipliedRgb{0.1f, 0.1f, 0.9f};
  });
  MagicWand wand = wand_of(img, w, h, 0.5f);  // document points are twice the working ones
  wand.select_at(40.0f, 40.0f, 4.0f);         // working (20, 20)
  const size_t first = count_selected(wand);
  EXPECT_GT(first, 0u);
  EXPECT_EQ(wand.selected()[20 * w + 45], 0);
  // Inside the selected area: the pick returns at once, leaving the last pick's costs as they were.
  const std::vector<float> cost = wand.cost();
  wand.select_at(42.0f, 40.0f, 4.0f);
  EXPECT_EQ(wand.cost(), cost);
  EXPECT_EQ(count_selected(wand), first);
  wand.select_at(120.0f, 40.0f, 4.0f);  // working (60, 20): the other half
  EXPECT_EQ(wand.selected()[20 * w + 20], 1);  // earlier picks stay selected
  EXPECT_EQ(wand.selected()[20 * w + 60], 1);
  EXPECT_TRUE(std::isinf(wand.cost()[20 * w + 20]));  // and are no seeds of the later pick

  // Picks outside the image, at NaN or infinite points, with a NaN radius inside: nothing, or one pixel's seed.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  MagicWand off = wand_of(uniform(10, 10), 10, 10);
  for (auto [x, y] : {std::pair{-20.0f, 5.0f}, std::pair{5.0f, 30.0f}, std::pair{nan, 5.0f}, std::pair{inf, inf},
                      std::pair{-1e30f, 1e30f}})
    off.select_at(x, y, 2.0f);
  EXPECT_EQ(count_selected(off), 0u);
  off.select_at(5.0f, 5.0f, nan);
  EXPECT_GT(count_selected(off), 0u);
  // A zero-size wand takes picks and does nothing.
  MagicWand none = wand_of({}, 0, 0);
  none.select_at(0, 0, 5);
  EXPECT_TRUE(none.selected().empty());
  EXPECT_TRUE(soften_wand_mask(none).empty());
}

TEST(MagicWand, BuildRefusesShortImagesAndBadScales) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float s : {0.0f, -1.0f, nan, inf}) {
    auto r = MagicWand::build(uniform(4, 4), 4, 4, s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ToolInputError::BadScale);
  }
  auto short_image = MagicWand::build(uniform(4, 3), 4, 4, 1.0f);
  ASSERT_FALSE(short_image.ok());
  EXPECT_EQ(short_image.error(), ToolInputError::ShortBuffer);
}

TEST(MagicWand, SofteningClosesHolesAndBlursTheEdge) {
  // A selected 10 x 10 block with a one-pixel hole, picked on an image whose hole pixel is far in colour.
  const uint64_t w = 20, h = 20;
  RgbTriples img = triples(w, h, [](uint64_t x, uint64_t y) {
    const bool block = x >= 5 && x < 15 && y >= 5 && y < 15 && !(x == 9 && y == 9);
    return block ? PremultipliedRgb{0.8f, 0.8f, 0.8f} : PremultipliedRgb{0.0f, 0.0f, 0.0f};
  });
  MagicWand wand = wand_of(img, w, h);
  wand.select_at(7.0f, 7.0f, 1.5f);
  ASSERT_EQ(wand.selected()[9 * w + 9], 0);
  ASSERT_EQ(wand.selected()[6 * w + 12], 1);
  ASSERT_EQ(wand.selected()[4 * w + 12], 0);
  std::vector<float> cov = soften_wand_mask(wand);
  ASSERT_EQ(cov.size(), w * h);
  EXPECT_FLOAT_EQ(cov[9 * w + 9], 1.0f);  // closed, and the blurs see only selected pixels around it
  EXPECT_FLOAT_EQ(cov[0], 0.0f);
  // Across the block's left border: coverage falls through intermediate values, and the 0.5 cut lies at the
  // border between pixels 4 and 5.
  const float a = cov[10 * w + 4], b = cov[10 * w + 5];
  EXPECT_GT(a, 0.0f);
  EXPECT_LT(a, 0.5f);
  EXPECT_GT(b, 0.5f);
  EXPECT_LT(b, 1.0f);
  EXPECT_NEAR(a + b, 1.0f, 1e-6f);

  // morph_3x3: dilation grows a point into a 3 x 3 square, erosion takes it away; edges count the pixel itself.
  std::vector<uint8_t> dot(25, 0);
  dot[12] = 1;
  std::vector<uint8_t> grown = morph_3x3(dot, 5, 5, true);
  size_t ones = 0;
  for (uint8_t v : grown) ones += v;
  EXPECT_EQ(ones, 9u);
  EXPECT_EQ(morph_3x3(dot, 5, 5, false), std::vector<uint8_t>(25, 0));
  std::vector<uint8_t> full(6, 1);
  EXPECT_EQ(morph_3x3(full, 3, 2, false), full);
  EXPECT_TRUE(morph_3x3(full, 4, 2, true).empty());
}

TEST(MagicWand, OneThreadAndManyGiveTheSameMask) {
  const uint64_t w = 300, h = 220;
  RgbTriples img = triples(w, h, [](uint64_t x, uint64_t y) {
    const float v = (x / 37 + y / 29) % 2 ? 0.7f : 0.2f;
    return PremultipliedRgb{v + 0.02f * hash01(x, y), v, v * 0.5f};
  });
  auto run = [&] {
    MagicWand wand = wand_of(averaged_rgb_samples(img, w, h), w, h, 0.75f);
    wand.select_at(30.0f, 30.0f, 12.0f);
    wand.select_at(200.0f, 160.0f, 30.0f);
    return soften_wand_mask(wand);
  };
  const std::vector<float> many = run();
  const std::vector<float> one = on_one_thread(run);
  EXPECT_EQ(many, one);
}
