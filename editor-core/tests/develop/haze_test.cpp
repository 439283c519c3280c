#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "analysis_fixtures.h"
#include "develop/bw_gray.h"
#include "develop/haze.h"

namespace {

using haze::Rgb;

// A textured scene under haze thickening towards the top: I = J t + A (1 - t).
std::vector<Rgb> hazy_scene(uint64_t w, uint64_t h, const Rgb& A) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.01f, 0.5f);
  std::vector<Rgb> blocks((w / 4 + 1) * (h / 4 + 1));
  for (auto& b : blocks) b = {u(rng), u(rng), u(rng)};
  std::vector<Rgb> px(w * h);
  for (uint64_t y = 0; y < h; ++y) {
    const float t = 0.02f + 0.9f * static_cast<float>(y) / static_cast<float>(h);
    for (uint64_t x = 0; x < w; ++x) {
      const Rgb& J = blocks[(y / 4) * (w / 4 + 1) + x / 4];
      for (int c = 0; c < 3; ++c) px[y * w + x][c] = J[c] * t + A[c] * (1 - t);
    }
  }
  return px;
}

TEST(Dehaze, RecoversAKnownAirLight) {
  const Rgb A = {0.7f, 0.8f, 0.9f};
  const auto px = hazy_scene(160, 120, A);
  auto m = haze::Model::fit(px, 160, 120);
  ASSERT_TRUE(m);
  // The air keeps 30 % of its colour around its luminance. Stated error: 0.03 per channel.
  const float Y = LUMA[0] * A[0] + LUMA[1] * A[1] + LUMA[2] * A[2];
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(m->air_light[c], Y + 0.3f * (A[c] - Y), 0.03f) << c;
  EXPECT_EQ(m->row0.size(), 160u * 120u);
  for (const auto* p : m->planes()) EXPECT_EQ(p->size(), 160u * 120u);
  // Clearing darkens the hazy middle of the frame (the air-coloured top stays protected).
  double cleared = 0, light = 0;
  for (uint64_t x = 0; x < 160; ++x) {
    const auto& c0 = m->row1[50 * 160 + x];
    const Rgb& p = px[50 * 160 + x];
    cleared += c0[0] * p[0] + c0[1] * p[1] + c0[2] * p[2] + c0[3];
    light += p[1];
  }
  EXPECT_LT(cleared, 0.97 * light);
}

// What the haze view shows is the haze the control clears: the hazy distance, not a white object in the clear
// foreground, which the model shields from clearing because its colour is the air's.
TEST(Dehaze, TheShownHazeMarksTheHazeNotWhiteThings) {
  const uint64_t w = 160, h = 120;
  const Rgb A = {0.7f, 0.8f, 0.9f};
  auto px = hazy_scene(w, h, A);
  // A white card low in the frame, where the air is thin.
  for (uint64_t y = 95; y < 115; ++y)
    for (uint64_t x = 20; x < 50; ++x) px[y * w + x] = {0.74f, 0.84f, 0.94f};
  auto m = haze::Model::fit(px, w, h);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->haze_shown.size(), w * h);
  auto mean = [&](const std::vector<float>& p, uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
    double s = 0;
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) s += p[y * w + x];
    return s / double((x1 - x0) * (y1 - y0));
  };
  const double card = mean(m->haze_shown, 25, 45, 100, 110), distance = mean(m->haze_shown, 80, 150, 20, 40),
               near = mean(m->haze_shown, 80, 150, 95, 115);
  // The held target gives the card its whole ratio (about 0.94): the view once showed it as thick haze.
  EXPECT_GT(mean(m->held_target, 25, 45, 100, 110), 0.8);
  // The clearing takes about as much of the air's light from the thin haze near the camera as from the thick
  // haze far off, where less is left to take.
  EXPECT_GT(distance, 0.1) << "the hazy distance is hardly shown";
  EXPECT_GT(near, 0.1);
  EXPECT_LT(card, distance * 0.5) << "the white card is shown as haze";
  for (float v : m->haze_shown) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

constexpr float CLOUD_X = 0.35f, CLOUD_Y = 0.2f, CLOUD_CORE = 3;
constexpr Rgb CLOUD = {0.62f, 0.64f, 0.70f};

// A landscape against the light: a sky with a sun disc far above white in its glare, hazy distant hills under
// the horizon, a clear meadow and a warm white card near the camera. The sun is a light source: it must brighten
// neither the air nor the local airs, or the hills look clear against that air and the card looks hazy.
std::vector<Rgb> against_the_light(uint64_t w, uint64_t h, bool sun, float cloud_rim = 0) {
  const uint64_t horizon = h * 7 / 16, meadow = h * 5 / 8;
  const Rgb sky_low = {0.42f, 0.50f, 0.66f}, sky_top = {0.12f, 0.20f, 0.45f};
  const float sun_x = 0.78f * static_cast<float>(w), sun_y = 0.14f * static_cast<float>(h), sun_r = 4;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0.6f, 1.4f);
  std::vector<Rgb> px(w * h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      Rgb& p = px[y * w + x];
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      if (y < horizon) {
        const float t = fy / static_cast<float>(horizon);
        const float d = std::hypot(fx - sun_x, fy - sun_y);
        const float glare = 0.3f * std::exp(-d / 8.0f);
        for (int c = 0; c < 3; ++c) p[c] = sky_top[c] + (sky_low[c] - sky_top[c]) * t + glare * (c == 2 ? 0.8f : 1.0f);
        if (sun && d < sun_r) p = {40.0f, 38.0f, 34.0f};
        if (cloud_rim > 0) {
          // A fair-weather cloud whose rim fades into the sky through colours brighter than the air.
          const float dc = std::hypot((fx - CLOUD_X * static_cast<float>(w)) / 1.6f, fy - CLOUD_Y * static_cast<float>(h));
          const float cover = 1.0f - std::clamp((dc - CLOUD_CORE) / cloud_rim, 0.0f, 1.0f);
          for (int c = 0; c < 3; ++c) p[c] += (CLOUD[c] - p[c]) * cover * cover * (3 - 2 * cover);
        }
      } else {
        // Textured ground behind thick haze on the hills and almost none in the meadow.
        const float tex = u(rng);
        const bool hills = y < meadow;
        const Rgb ground = hills ? Rgb{0.10f * tex, 0.16f * tex, 0.12f * tex} : Rgb{0.06f * tex, 0.14f * tex, 0.03f * tex};
        const float t = hills ? 0.3f : 0.95f;
        for (int c = 0; c < 3; ++c) p[c] = ground[c] * t + sky_low[c] * (1 - t);
      }
    }
  for (uint64_t y = h * 3 / 4; y < h * 7 / 8; ++y)
    for (uint64_t x = w / 8; x < w / 4; ++x) px[y * w + x] = {0.66f, 0.62f, 0.58f};
  return px;
}

TEST(Dehaze, TheSunDoesNotBrightenTheAir) {
  const uint64_t w = 192, h = 128;
  const auto px = against_the_light(w, h, true);
  auto luma = [](const Rgb& c) { return LUMA[0] * c[0] + LUMA[1] * c[1] + LUMA[2] * c[2]; };
  auto region = [&](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
    std::vector<uint64_t> idx;
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) idx.push_back(y * w + x);
    return idx;
  };
  const auto hills = region(w / 3, w - 8, h * 7 / 16 + 4, h * 5 / 8 - 4), card = region(w / 8 + 3, w / 4 - 3, h * 3 / 4 + 3, h * 7 / 8 - 3);

  auto air = haze::air_light(px, w, h);
  auto without = haze::air_light(against_the_light(w, h, false), w, h);
  ASSERT_TRUE(air && without);
  // A disc of a few pixels, however bright, barely moves the air of the frame.
  const float ya = luma(air->global), y0 = luma(without->global);
  EXPECT_NEAR(ya, y0, 0.1f * y0) << "the sun disc brightened the air";
  float brightest = 0;
  for (const Rgb& c : air->wide) brightest = std::max(brightest, luma(c));
  EXPECT_LE(brightest, ya * 1.0001f) << "a local air is brighter than the air";
  float at_card = 0;
  for (uint64_t i : card) at_card = std::max(at_card, luma(air->wide[i]));
  EXPECT_LE(at_card, ya * 1.0001f) << "the wide air at the card";

  auto m = haze::Model::fit(px, w, h);
  ASSERT_TRUE(m);
  auto mean = [](const std::vector<float>& p, const std::vector<uint64_t>& idx) {
    double s = 0;
    for (uint64_t i : idx) s += p[i];
    return s / static_cast<double>(idx.size());
  };
  const double on_hills = mean(m->haze_shown, hills), on_card = mean(m->haze_shown, card);
  // The hills hold 70 % haze, of which the clearing takes a quarter of the air's light; the card next to none.
  EXPECT_GT(on_hills, 0.15) << "the hazy hills are hardly shown as hazy";
  EXPECT_GT(on_hills, on_card + 0.15) << "the near card is shown about as hazy as the hills, or hazier";
}

// The view shows the haze the clearing removes. A pixel whose every channel is at or above the air is left as it
// is by the clearing, so a cloud's soft rim, brighter than the air but not shielded like the cloud's flat middle,
// must not be veiled, whatever haze the map gives it; the hazy hills in the same frame still are.
TEST(Dehaze, TheShownHazeLeavesWhatTheClearingLeaves) {
  const uint64_t w = 384, h = 256;
  for (float rim : {4.0f, 8.0f}) {
    const auto px = against_the_light(w, h, true, rim);
    auto m = haze::Model::fit(px, w, h);
    ASSERT_TRUE(m);
    double hills = 0, hn = 0, on_rim = 0, rn = 0, most = 0;
    for (uint64_t y = h * 7 / 16 + 4; y < h * 5 / 8 - 4; ++y)
      for (uint64_t x = w / 3; x < w - 8; ++x) hills += m->haze_shown[y * w + x], ++hn;
    for (uint64_t y = 0; y < h * 7 / 16; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        const uint64_t i = y * w + x;
        const float dc = std::hypot((static_cast<float>(x) + 0.5f - CLOUD_X * static_cast<float>(w)) / 1.6f,
                                    static_cast<float>(y) + 0.5f - CLOUD_Y * static_cast<float>(h));
        bool above = dc > CLOUD_CORE && dc < CLOUD_CORE + rim;
        // Brighter than the air the clearing works against there, with a margin for the air's smoothing.
        for (int c = 0; c < 3; ++c) above = above && px[i][c] > 1.05f * m->air[i][c];
        if (!above) continue;
        on_rim += m->haze_shown[i], ++rn;
        most = std::max<double>(most, m->haze_shown[i]);
      }
    ASSERT_GT(rn, 20) << "the fixture has no rim brighter than the air, rim " << rim;
    hills /= hn;
    on_rim /= rn;
    EXPECT_GT(hills, 0.15) << "the hazy hills are hardly shown as hazy, rim " << rim;
    EXPECT_LT(on_rim, 0.05) << "the cloud's rim is shown as haze the clearing does not remove, rim " << rim;
    EXPECT_LT(most, 0.15) << "rim " << rim;
  }
}

TEST(Dehaze, UnusableFramesGiveNoModelAndBadValuesCountAsZero) {
  EXPECT_FALSE(haze::Model::fit({}, 0, 10));
  EXPECT_FALSE(haze::Model::fit(std::vector<Rgb>(10, {0.5f, 0.5f, 0.5f}), 3, 3));
  EXPECT_FALSE(haze::Model::fit(std::vector<Rgb>(100, {0, 0, 0}), 10, 10));
  auto one = haze::Model::fit(std::vector<Rgb>{{0.4f, 0.5f, 0.6f}}, 1, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->held.size(), 1u);
  auto px = hazy_scene(40, 30, {0.7f, 0.8f, 0.9f});
  auto zeroed = px;
  px[100] = {NAN, INFINITY, -INFINITY};
  zeroed[100] = {0, 0, 0};
  auto a = haze::Model::fit(px, 40, 30), b = haze::Model::fit(zeroed, 40, 30);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::memcmp(a->row0.data(), b->row0.data(), a->row0.size() * 16), 0);
  EXPECT_EQ(std::memcmp(a->held.data(), b->held.data(), a->held.size() * 16), 0);
}

TEST(Dehaze, ResultDoesNotDependOnTheThreads) {
  const auto px = hazy_scene(120, 90, {0.6f, 0.7f, 0.8f});
  auto many = haze::Model::fit(px, 120, 90);
  auto one = analysis_fixture::on_one_thread([&] { return haze::Model::fit(px, 120, 90); });
  ASSERT_TRUE(many && one);
  for (size_t k = 0; k < 5; ++k)
    EXPECT_EQ(std::memcmp(many->planes()[k]->data(), one->planes()[k]->data(), many->row0.size() * 16), 0) << k;
}

TEST(Dehaze, Filters) {
  std::vector<float> x = {1, 2, 3}, wt = {0, 0, 0}, scratch(3);
  haze::solve_line(x.data(), wt.data(), 3, 5.0f, scratch.data());
  EXPECT_EQ(x, (std::vector<float>{1, 2, 3}));
  std::vector<float> one = {7};
  haze::solve_line(one.data(), wt.data(), 1, 5.0f, scratch.data());
  EXPECT_EQ(one[0], 7.0f);
  const std::vector<float> f = {1, 2, 3, 4}, w1(4, 1.0f), c0(4, 0.0f);
  const auto z = haze::global_smooth(f, w1, w1, 2, 2, 10.0f, std::make_pair(std::span<const float>(c0), 0.01f));
  for (float v : z) EXPECT_EQ(v, 0.0f);
  const auto aw = haze::area_weights(1, 1.5, 3);
  ASSERT_EQ(aw.size(), 2u);
  EXPECT_EQ(aw[0], (std::pair<uint64_t, double>{1, 0.5}));
  EXPECT_EQ(aw[1], (std::pair<uint64_t, double>{2, 1.0}));
  const std::vector<Rgb> img = {{1, 2, 3}, {4, 5, 6}};
  EXPECT_EQ(haze::shrink_area(img, 2, 1, 2, 1), img);
  const std::vector<float> row = {5, 1, 7, 3, 9};
  EXPECT_EQ(haze::shrink_min(row, 5, 1, 3, 1), (std::vector<float>{1, 1, 3}));  // blocks 0..1, 1..3, 3..4
  EXPECT_EQ(haze::upsample(std::vector<float>{0.25f}, 1, 1, 3, 2), std::vector<float>(6, 0.25f));
  EXPECT_EQ(haze::min_filter(row, 5, 1, 9), std::vector<float>(5, 1.0f));
}

TEST(Dehaze, CacheKeepsThree) {
  auto& c = haze::HazeCache::global();
  for (uint64_t k = 1; k <= 4; ++k) {
    auto l = c.lock();
    c.trim();
    c.push_front({k, k, std::make_shared<const haze::Model>()});
  }
  auto l = c.lock();
  ASSERT_EQ(c.list().size(), 3u);
  EXPECT_EQ(c.list()[0].key, 4u);
  EXPECT_EQ(c.list()[2].key, 2u);
}

}  // namespace
