/*
 * Exercises push_pull_fill, which fills low-weight pixels with colour drawn from weighted ones,
 * and estimate_label_colours, which does the like for the pixels of one label. Inputs are small
 * enough to predict by hand, except for a random image that is filled twice to compare thread
 * counts. Pixels of weight 1 must come back exactly, so those checks use same, and a tolerance
 * appears only where colours are interpolated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "selection/matting_fixture.h"
#include "selection/push_pull.h"

namespace {

bool same(const RgbF32& a, const RgbF32& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(PushPull, WeightTables) {
  // Odd and thin sizes reduce along both or only the long side.
  for (auto [w, h] : {std::pair<size_t, size_t>{5, 3}, {1, 1}, {1, 9}, {13, 1}, {64, 37}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<RgbF32> img(w * h);
    // The periods 7, 3 and 5 share no factor, so a colour repeats only after 105 pixels and a
    // mix-up of nearby pixels shows.
    for (size_t i = 0; i < img.size(); ++i) img[i] = {float(i % 7) / 7, float(i % 3) / 3, float(i % 5) / 5};
    // No weight: grey everywhere, exactly.
    auto none = push_pull_fill(img, std::vector<float>(w * h, 0.0f), w, h);
    ASSERT_EQ(none.size(), w * h);
    for (const RgbF32& c : none) ASSERT_TRUE(same(c, {0.5f, 0.5f, 0.5f}));
    // Every weight 1: the input back, bit for bit.
    auto all = push_pull_fill(img, std::vector<float>(w * h, 1.0f), w, h);
    for (size_t i = 0; i < img.size(); ++i) ASSERT_TRUE(same(all[i], img[i]));
    // One known pixel: its colour everywhere (exactly there, within rounding elsewhere).
    std::vector<float> one(w * h, 0.0f);
    // The middle index: for 5 x 3 it is 7, the pixel at (2, 1).
    const size_t k = (w * h) / 2;
    one[k] = 1.0f;
    auto spread = push_pull_fill(img, one, w, h);
    ASSERT_TRUE(same(spread[k], img[k]));
    for (const RgbF32& c : spread) {
      ASSERT_NEAR(c.r, img[k].r, 1e-6f);
      ASSERT_NEAR(c.b, img[k].b, 1e-6f);
    }
  }
}

TEST(PushPull, PartialWeightBlendsOwnAndInterpolatedColour) {
  // 2 x 1: pixel 0 known red, pixel 1 blue at weight 0.25. The coarse cell is red's and blue's weighted mean.
  std::vector<RgbF32> img = {{1, 0, 0}, {0, 0, 1}};
  std::vector<float> wt = {1.0f, 0.25f};
  auto out = push_pull_fill(img, wt, 2, 1);
  // The weights sum to 1.25, so the coarse cell is 0.8 red and 0.2 blue. Pixel 1 takes 0.75 of
  // that and 0.25 of its own blue: red 0.6, blue 0.4.
  const float coarse_r = 1.0f / 1.25f, coarse_b = 0.25f / 1.25f;
  EXPECT_TRUE(same(out[0], img[0]));
  EXPECT_FLOAT_EQ(out[1].r, 0.75f * coarse_r);
  EXPECT_FLOAT_EQ(out[1].b, 0.75f * coarse_b + 0.25f);
}

TEST(PushPull, OneThreadAndManyAgreeAndShortBuffersAreRefused) {
  const size_t w = 301, h = 187;
  std::mt19937 rng(3);
  std::vector<RgbF32> img(w * h);
  std::vector<float> wt(w * h);
  for (size_t i = 0; i < img.size(); ++i) {
    img[i] = {float(rng() % 1000) / 999, float(rng() % 1000) / 999, float(rng() % 1000) / 999};
    // About one pixel in 17 is known, so nearly all of the result is interpolated.
    wt[i] = (rng() % 17) == 0 ? 1.0f : 0.0f;
  }
  auto many = push_pull_fill(img, wt, w, h);
  auto one = matting_fixture::on_one_thread([&] { return push_pull_fill(img, wt, w, h); });
  ASSERT_EQ(many.size(), one.size());
  // Comparing bytes allows no rounding difference, so the result may not depend on how the work is
  // split.
  EXPECT_EQ(std::memcmp(many.data(), one.data(), many.size() * sizeof(RgbF32)), 0);
  EXPECT_TRUE(push_pull_fill(img, std::vector<float>(5), w, h).empty());
  EXPECT_TRUE(push_pull_fill(std::vector<RgbF32>(3), wt, w, h).empty());
  EXPECT_TRUE(push_pull_fill(img, wt, 0, h).empty());
}

TEST(PushPull, LabelColours) {
  const size_t w = 9, h = 4;
  std::vector<RgbF32> img(w * h);
  for (size_t i = 0; i < img.size(); ++i) img[i] = {float(i) / 36, 0.25f, 1.0f - float(i) / 36};
  std::vector<uint8_t> labels(w * h, 0);
  LabelColours absent = estimate_label_colours(labels, img, w, h, 1);
  EXPECT_FALSE(absent.found);
  for (const RgbF32& c : absent.colours) ASSERT_TRUE(same(c, {0.5f, 0.5f, 0.5f}));
  LabelColours every = estimate_label_colours(labels, img, w, h, 0);
  EXPECT_TRUE(every.found);
  for (size_t i = 0; i < img.size(); ++i) ASSERT_TRUE(same(every.colours[i], img[i]));
  // A single labelled pixel, here the very last, is enough for found.
  labels[w * h - 1] = 1;
  EXPECT_TRUE(estimate_label_colours(labels, img, w, h, 1).found);
  EXPECT_TRUE(estimate_label_colours(std::vector<uint8_t>(3), img, w, h, 1).colours.empty());
}

}  // namespace
