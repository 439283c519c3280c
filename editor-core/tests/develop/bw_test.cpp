/*
 * Checks the black and white conversion, from the hue mixer and zone curve through the gray of a
 * pixel to the fitted model and its cache. A Bw record holds the settings, and GrayParams::of
 * turns it into channel weights that pixel_gray and the frame versions apply to linear RGB.
 * fit_model expresses the outcome as four coefficients per pixel, and bw_model keeps uploaded
 * models under a ModelKey. That cache lives behind free functions rather than in an object, so the
 * counts in the last test depend on the order of its calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/gamut.h"
#include "develop/bw_model.h"
#include "develop/tone_table.h"

namespace {

using bw::GrayParams;

TEST(BwMixer, HuePointsAndCurve) {
  Bw b;
  const auto def = bw::hue_points(b);
  ASSERT_EQ(def.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(def[i].hue, bw::MIX_HUES[i]);
  for (float h : {0.0f, 29.0f, 100.0f, 359.0f}) EXPECT_EQ(bw::mix_weight_at_hue(b, h), 0.0f);
  // Hues wrap into the circle and values are clamped: 400 becomes 40, -30 becomes 330 and its 250
  // becomes 100. The entries with an infinite hue or a NaN value are dropped, so 8 families plus 3
  // free points make 11.
  b.points = {{400.0f, 10.0f}, {INFINITY, 5.0f}, {-30.0f, 250.0f}, {105.0f, -40.0f}, {200.0f, NAN}};
  const auto p = bw::hue_points(b);
  ASSERT_EQ(p.size(), 11u);
  EXPECT_EQ(p[1].hue, 40.0f);  // after red (29)
  EXPECT_TRUE(p[1].free);
  // The index is the position in b.points, not in the sorted result. Dropped entries still count,
  // which is why the point at -30 reports 2 further down.
  EXPECT_EQ(p[1].index, 0u);
  EXPECT_EQ(p.back().hue, 330.0f);  // after the magenta family
  EXPECT_EQ(p.back().value, 100.0f);
  EXPECT_EQ(p.back().index, 2u);
  EXPECT_EQ(bw::mix_weight_at_hue(b, 105.0f), -40.0f);  // the free point sorts after the yellow family
  Bw two;
  two.mix[0] = 60;  // red 29
  two.mix[1] = 20;  // orange 57
  // Hue 43 lies 14 degrees into the 28 between red and orange, exactly halfway, so the weight is
  // the mean of 60 and 20.
  EXPECT_NEAR(bw::mix_weight_at_hue(two, 43.0f), 40.0f, 1e-4);
  EXPECT_EQ(bw::mix_weight_at_hue(two, 29.0f), 60.0f);
  two.mix[7] = 100;  // magenta 330
  // The curve closes across 0: from magenta at 330 to red at 389 is 59 degrees, and hue 0 is 30 of
  // them along. The raised cosine gives magenta about 0.487, so the mixed weight is about 48.7 +
  // 30.8 = 79.5.
  const float wm = (std::cos(3.14159265f * 30.0f / 59.0f) + 1.0f) * 0.5f;
  EXPECT_NEAR(bw::control_share_at_hue(two, false, 7, 0.0f), wm, 1e-6);
  EXPECT_NEAR(bw::control_share_at_hue(two, false, 0, 0.0f), 1.0f - wm, 1e-6);
  EXPECT_EQ(bw::control_share_at_hue(two, false, 3, 0.0f), 0.0f);
  EXPECT_NEAR(bw::mix_weight_at_hue(two, 0.0f), wm * 100 + (1 - wm) * 60, 1e-3);
}

TEST(BwMixer, ReachAndZones) {
  // Reach moves the chroma at which a colour gets its full weight. It is 0.13 at reach 0, a
  // quarter of that (0.0325) at 100, and 0.13 * 2^1.2, about 0.299, at -100, where half the
  // threshold still weighs nothing.
  EXPECT_EQ(bw::reach_weight(0, 0), 0.0f);
  EXPECT_EQ(bw::reach_weight(0, 0.13f), 1.0f);
  EXPECT_EQ(bw::reach_weight(100, 0.0325f), 1.0f);
  EXPECT_LT(bw::reach_weight(100, 0.03f), 1.0f);
  const float s = 0.13f * std::exp2(1.2f);
  EXPECT_EQ(bw::reach_weight(-100, s * 0.5f), 0.0f);
  EXPECT_EQ(bw::reach_weight(-100, s), 1.0f);
  Bw b;
  // One unit of a zone setting is 10 levels, and neighbouring zones must stay at least 1 level
  // apart, so an untouched zone can move 9 levels, or 0.9. Zones 0 and 10 are also held at the
  // ends of the scale, which leaves them one direction each.
  EXPECT_EQ(*bw::zone_drag_limits(b, 0), (std::pair<float, float>{0.0f, 0.9f}));
  EXPECT_EQ(*bw::zone_drag_limits(b, 5), (std::pair<float, float>{-0.9f, 0.9f}));
  EXPECT_EQ(*bw::zone_drag_limits(b, 10), (std::pair<float, float>{-0.9f, 0.0f}));
  EXPECT_FALSE(bw::zone_drag_limits(b, 11));
  b.zones[4] = 1.0f;  // zone 4 at 50: zone 5 cannot go below 51
  const auto y = bw::zone_curve(b);
  EXPECT_EQ(y[4], 50.0f);
  EXPECT_EQ(y[5], 51.0f);
  // Zone 5 rests at 50 and may not go below 51, so its lowest setting is (51 - 50) / 10 = 0.1.
  EXPECT_NEAR(bw::zone_drag_limits(b, 5)->first, 0.1f, 1e-6);
}

TEST(BwMixer, ZoneInputInvertsTheZoneCurve) {
  Bw plain;
  const auto straight = bw::zone_curve(plain);
  // With no zone moved the curve is the identity, so a level between two zones must come back
  // unchanged.
  EXPECT_NEAR(bw::zone_input_for(straight, 37.5f), 37.5f, 1e-3f);
  Bw lifted;
  lifted.zones[4] = 1.0f;
  const auto y = bw::zone_curve(lifted);
  EXPECT_NEAR(bw::zone_input_for(y, 50.0f), 40.0f, 1e-3f);  // zone 4 now prints at 50
  // Levels past the curve's ends settle at its ends, never beyond them (just below 100 rounds to 100 in float).
  const float top = bw::zone_input_for(straight, 150.0f), bottom = bw::zone_input_for(straight, -5.0f);
  EXPECT_LE(top, 100.0f);
  EXPECT_GT(top, 99.999f);
  EXPECT_GT(bottom, 0.0f);
  EXPECT_LT(bottom, 0.01f);
}

// A type without a grade prints at the grade its contrast factor stands for, read on the paper's range table.
TEST(BwPaper, TypeGrades) {
  const std::pair<BwKind, float> table[] = {
      {BwKind::Classic, 2.24f}, {BwKind::Rich, 0.98f},      {BwKind::Hard, 3.61f},    {BwKind::Sky, 2.68f},
      {BwKind::Landscape, 2.36f}, {BwKind::Portrait, 1.67f}, {BwKind::Ortho, 2.58f},  {BwKind::Infrared, 2.83f},
      {BwKind::HighKey, 1.30f}, {BwKind::LowKey, 2.83f},    {BwKind::Sensor, 2.00f},
  };
  // The expected grades are written to two decimals, so half a unit of the last one is the
  // tolerance.
  for (const auto& [kind, grade] : table)
    EXPECT_NEAR(develop::type_grade(kind), grade, 0.005f) << static_cast<int>(kind);
}

TEST(BwGray, PixelGrays) {
  const color::Mat3 m = color::oklab_space_data(Space::ProPhoto).rgb_to_lms;
  Bw b;
  // Walks the 14 emulsions and 6 filters by casting integers, so a new enum value needs a larger
  // bound here. A neutral pixel has to keep its level through all 84 pairs.
  for (int e = 0; e < 14; ++e)
    for (int f = 0; f < 6; ++f) {
      b.emulsion = static_cast<Emulsion>(e);
      b.filter = static_cast<BwFilter>(f);
      const GrayParams p = GrayParams::of(b);
      // The published four-decimal weights sum to 1 within 0.0001.
      EXPECT_NEAR(bw::pixel_gray(p, {0.3f, 0.3f, 0.3f}, m, p.weights), 0.3f, 0.3f * 1.5e-4f) << e << " " << f;
    }
  b = Bw{};
  const GrayParams p = GrayParams::of(b);
  // Black, negative and non-finite pixels give a gray of exactly 0 instead of carrying a bad value
  // on.
  EXPECT_EQ(bw::pixel_gray(p, {0, 0, 0}, m, p.weights), 0.0f);
  EXPECT_EQ(bw::pixel_gray(p, {-1, -2, 0}, m, p.weights), 0.0f);
  EXPECT_EQ(bw::pixel_gray(p, {INFINITY, 0, 0}, m, p.weights), 0.0f);
  // Density 0 is the unfiltered emulsion; ortho with the red filter is ortho without one.
  Bw d0;
  d0.filter = BwFilter::Red;
  d0.filter_strength = -20;
  EXPECT_EQ(GrayParams::of(d0).weights, bw::EMULSION_RESPONSES[0][0]);
  Bw o1, o2;
  o1.emulsion = o2.emulsion = Emulsion::Ortho;
  o1.filter = BwFilter::Red;
  o2.filter = BwFilter::None;
  EXPECT_EQ(GrayParams::of(o1).weights, GrayParams::of(o2).weights);
  // A saturated red through pan's red filter stays within 16 Y; a deep blue is raised to Y / 64.
  Bw red;
  red.filter = BwFilter::Red;
  const GrayParams pr = GrayParams::of(red);
  const float yr = LUMA[0] * 0.8f;
  EXPECT_LE(bw::pixel_gray(pr, {0.8f, 0, 0}, m, pr.weights), 16 * yr + 1e-6f);
  // The trace of green keeps the pixel just off pure blue. The red weights alone would leave its
  // gray below Y / 64, so the lower bound decides the result.
  const float yb = LUMA[2] * 0.8f + LUMA[1] * 0.001f;
  EXPECT_NEAR(bw::pixel_gray(pr, {0, 0.001f, 0.8f}, m, pr.weights), yb / 64, 1e-9);
  // A mask's filter of +100 uses the red weights; a plane of the wrong length is not used.
  const std::vector<std::array<float, 3>> frame = {{0.5f, 0.2f, 0.1f}, {0.1f, 0.2f, 0.5f}};
  const auto plain = bw::grays(p, m, frame);
  const auto masked = bw::grays_masked(p, m, frame, std::vector<float>{100.0f, 0.0f});
  EXPECT_FLOAT_EQ(masked[0], bw::pixel_gray(p, frame[0], m, p.red_weights));
  EXPECT_EQ(masked[1], plain[1]);
  // A filter value that is not a number moves nothing; beyond the range it is clamped to the full filter.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Four copies of one pixel, so the results can differ only through the filter plane.
  const std::vector<std::array<float, 3>> frame4(4, frame[0]);
  const auto odd = bw::grays_masked(p, m, frame4, std::vector<float>{nan, -nan, inf, -250.0f});
  EXPECT_EQ(odd[0], plain[0]);
  EXPECT_EQ(odd[1], plain[0]);
  EXPECT_FLOAT_EQ(odd[2], bw::pixel_gray(p, frame[0], m, p.red_weights));
  EXPECT_FLOAT_EQ(odd[3], bw::pixel_gray(p, frame[0], m, p.blue_weights));
  // Shows that the blue weights really change this pixel; otherwise the clamping check above would
  // pass without proving anything.
  EXPECT_NE(plain[0], bw::pixel_gray(p, frame[0], m, p.blue_weights));
  // Skin protection at 100 on the skin hue gives the plain emulsion's gray.
  Bw skin;
  skin.filter = BwFilter::Blue;
  skin.skin = 100;
  const GrayParams ps = GrayParams::of(skin);
  EXPECT_NEAR(ps.skin_hue, 47.7f, 0.3f);
  const auto lab_to_rgb = color::oklab_space_data(Space::ProPhoto);
  const float h = ps.skin_hue * 3.14159265f / 180.0f;
  // Builds a color exactly on the protected hue, with OKLab lightness 0.7 and chroma 0.05, and
  // converts it to linear RGB.
  const color::Vec3 c = color::oklab_to_linear(lab_to_rgb, {0.7f, 0.05f * std::cos(h), 0.05f * std::sin(h)});
  const float plain_gray = ps.plain_weights[0] * c[0] + ps.plain_weights[1] * c[1] + ps.plain_weights[2] * c[2];
  EXPECT_NEAR(bw::pixel_gray(ps, c, m, ps.weights), plain_gray, 1e-4);
}

TEST(BwModel, FitReproducesFlatFramesAndBlack) {
  Bw b;
  b.filter = BwFilter::Red;
  const std::vector<std::array<float, 3>> uni(40 * 30, {0.4f, 0.25f, 0.1f});
  const auto tex = bw::fit_model(uni, 40, 30, std::nullopt, b);
  const color::Mat3 m = color::oklab_space_data(Space::ProPhoto).rgb_to_lms;
  const GrayParams p = GrayParams::of(b);
  const float target = bw::pixel_gray(p, uni[0], m, p.weights);
  // Samples the first pixel, one inside (row 15, column 15) and the last. Three coefficients
  // multiply the channels and the fourth is added, and together they must give the gray computed
  // directly.
  for (size_t i : {size_t{0}, size_t{615}, size_t{1199}}) {
    const auto& t = tex[i];
    EXPECT_NEAR(t[0] * 0.4f + t[1] * 0.25f + t[2] * 0.1f + t[3], target, 2e-4) << i;
  }
  const auto black = bw::fit_model(std::vector<std::array<float, 3>>(100, {0, 0, 0}), 10, 10, std::nullopt, b);
  for (const auto& t : black) EXPECT_EQ(t, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(BwModel, KeyAndCache) {
  auto raw = std::make_unique<DecodedRaw>();
  raw->pixels = LinearPixelsF32{RgbPlane(100, Rgb{0.2f, 0.2f, 0.2f})};
  raw->width = 10;
  raw->height = 10;
  const LinearImage img = LinearImage::of(*raw, false);
  ShotInfo shot;
  Develop d;
  d.bw = Bw{};
  auto key = [&](const Develop& x) { return ModelKey::of(img, *raw, shot, x, false).hash(); };
  // These settings are not part of the model key, so changing them must reuse the model instead of
  // fitting it again.
  Develop later = d;
  later.contrast = 40;
  later.saturation = 10;
  later.hsl[2][1] = 5;
  later.defringe.purple.amount = 3;
  EXPECT_EQ(key(d), key(later));
  Develop toner = d;
  toner.bw->toner = Toner::Sepia;
  EXPECT_NE(key(d), key(toner));
  Develop exposure = d;
  exposure.exposure = 0.5f;
  EXPECT_NE(key(d), key(exposure));
  EXPECT_EQ(ModelKey::of(img, *raw, shot, d, false).white_text, "[1.0, 1.0, 1.0]");

  // Counts the rendered frames, and so the cache misses. The step lambdas capture the locals by
  // reference, which lets the test switch the context later on.
  int frames = 0;
  uint64_t context = 7;
  bw::ModelSteps steps;
  steps.context = [&]() -> Result<uint64_t, gpu::GpuDevelopError> { return context; };
  steps.frame = [&]() -> Result<bw::ModelFrame, gpu::GpuDevelopError> {
    ++frames;
    return bw::ModelFrame{4, 4, std::vector<std::array<float, 3>>(16, {0.3f, 0.2f, 0.1f}), std::nullopt};
  };
  steps.upload = [](const std::vector<std::array<float, 4>>& t, uint64_t, uint64_t) -> Result<std::shared_ptr<void>, gpu::GpuDevelopError> {
    return std::shared_ptr<void>(std::make_shared<std::vector<std::array<float, 4>>>(t));
  };
  Develop colour;
  // Without black and white settings the call succeeds with an empty result and asks for no frame.
  EXPECT_FALSE(*bw::bw_model(ModelKey::of(img, *raw, shot, colour, false), colour, steps));
  EXPECT_EQ(frames, 0);
  auto a = bw::bw_model(ModelKey::of(img, *raw, shot, d, false), d, steps);
  auto b = bw::bw_model(ModelKey::of(img, *raw, shot, later, false), later, steps);
  ASSERT_TRUE(a && *a && b && *b);
  EXPECT_EQ(a->value(), b->value());
  EXPECT_EQ(frames, 1);
  for (float e : {1.0f, 2.0f, 3.0f}) {
    Develop x = d;
    x.exposure = e;
    ASSERT_TRUE(bw::bw_model(ModelKey::of(img, *raw, shot, x, false), x, steps));
  }
  // Four distinct keys have been fitted by now, yet three models remain, so the cache drops one
  // when a fourth arrives.
  EXPECT_EQ(bw::bw_model_cache_size(), 3u);
  context = 8;  // a new GPU context gets fresh models
  ASSERT_TRUE(bw::bw_model(ModelKey::of(img, *raw, shot, later, false), later, steps));
  // One frame for the first pair, three for the exposures and one for the new context make five.
  EXPECT_EQ(frames, 5);
  steps.frame = []() -> Result<bw::ModelFrame, gpu::GpuDevelopError> { return fail(gpu::GpuDevelopError::Cancelled); };
  Develop y = d;
  // An exposure not used before, so the lookup misses and reaches the failing frame step, whose
  // error must come back unchanged.
  y.exposure = 9;
  auto f = bw::bw_model(ModelKey::of(img, *raw, shot, y, false), y, steps);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), gpu::GpuDevelopError::Cancelled);
}

}  // namespace
