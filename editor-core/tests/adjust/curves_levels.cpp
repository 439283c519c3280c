// Curves and levels: point rules, spline evaluation, tables, the eyedropper and mode conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "adjust/adjustments.h"
#include "adjust/curves.h"

namespace {

using Pts = std::vector<std::pair<float, float>>;
const float NaN = std::numeric_limits<float>::quiet_NaN();

std::vector<std::pair<float, float>> used(const Curve& c) {
  std::vector<std::pair<float, float>> v;
  for (int i = 0; i < c.n; ++i) v.push_back({c.pts[i].x, c.pts[i].y});
  return v;
}

TEST(CurvesSetPoints, Rules) {
  struct Case {
    Pts in;
    Pts out;
  } cases[] = {
      {{{0.5f, 0.5f}}, {{0, 0}, {1, 1}}},                          // one point: identity
      {{{0, 0}, {0.00005f, 1}, {1, 1}}, {{0, 0}, {1, 1}}},           // too close: first of the group wins
      {{{NaN, 0.3f}, {0.2f, 0.1f}, {1.5f, -0.2f}}, {{0.2f, 0.1f}, {1, 0}}},  // NaN dropped, clamped
      {{{0.8f, 0.2f}, {0.1f, 0.4f}, {0.5f, 0.5f}}, {{0.1f, 0.4f}, {0.5f, 0.5f}, {0.8f, 0.2f}}},  // sorted
      // Compared with the last kept point, not with the dropped neighbour.
      {{{0, 0}, {0.00006f, 0.5f}, {0.00012f, 0.7f}, {1, 1}}, {{0, 0}, {0.00012f, 0.7f}, {1, 1}}},
  };
  for (const Case& c : cases) {
    Curve k = Curve::set_points(c.in);
    EXPECT_EQ(used(k), c.out);
    for (int i = k.n; i < 16; ++i) EXPECT_EQ(k.pts[i], (CurvePoint{0, 0}));
  }
  Pts twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back({i / 19.0f, i / 19.0f});
  Curve k = Curve::set_points(twenty);
  ASSERT_EQ(k.n, 16);
  EXPECT_EQ(k.pts[14].x, twenty[14].first);
  EXPECT_EQ(k.pts[15].x, 1.0f);  // the end point survives
}

TEST(CurvesEval, SplineTableAndEnds) {
  Curve id;
  std::vector<float> t = id.to_lut();
  ASSERT_EQ(t.size(), 1025u);
  for (int i = 0; i <= 1024; ++i) ASSERT_EQ(t[i], i / 1024.0f);

  Curve c = Curve::set_points({{0, 0}, {0.5f, 0.7f}, {1, 1}});
  // Natural spline by hand: sig = 0.5, p = 2, u1 = 6 (0.6 - 1.4) / 1 / 2 = -2.4, so M = [0, -2.4, 0].
  std::vector<float> M = curves::spline_second_derivatives(c.pts, c.n);
  ASSERT_EQ(M.size(), 3u);
  EXPECT_NEAR(M[1], -2.4f, 1e-6f);
  float A = 0.5f, B = 0.5f, h = 0.5f;
  float expect = A * 0 + B * 0.7f + ((A * A * A - A) * 0 + (B * B * B - B) * M[1]) * h * h / 6.0f;
  EXPECT_NEAR(c.eval(0.25f), expect, 1e-6f);
  std::vector<float> lut = c.to_lut();
  EXPECT_EQ(lut[256], c.eval(0.25f));
  for (float v : lut) EXPECT_TRUE(v >= 0 && v <= 1);

  Curve side = Curve::set_points({{0.2f, 0.3f}, {0.6f, 0.9f}, {0.8f, 0.95f}});
  EXPECT_EQ(side.eval(0.0f), 0.3f);  // left of the first point: its y, no extrapolation
  EXPECT_EQ(side.eval(1.0f), 0.95f);
  Curve two = Curve::set_points({{0.2f, 0.3f}, {0.6f, 0.9f}});
  std::vector<float> tl = two.to_lut();
  EXPECT_EQ(tl[0], 0.3f);
  EXPECT_EQ(tl[1024], 0.9f);
  EXPECT_NEAR(tl[410], 0.3f + 0.6f * ((410 / 1024.0f - 0.2f) / 0.4f), 1e-6f);
}

TEST(CurvesInvert, MirrorsAndRoundTrips) {
  Curve c = Curve::set_points({{0, 0}, {0.25f, 0.4f}, {1, 1}});
  Curve m = c.inverted();
  EXPECT_EQ(used(m), (Pts{{0, 0}, {0.75f, 0.6f}, {1, 1}}));
  Curve back = m.inverted();
  for (int i = 0; i < c.n; ++i) {
    EXPECT_NEAR(back.pts[i].x, c.pts[i].x, 1e-6f);
    EXPECT_NEAR(back.pts[i].y, c.pts[i].y, 1e-6f);
  }
}

TEST(Levels, MappingAndTone) {
  Level l{0.2f, 0.8f, 1, 0, 1};
  EXPECT_NEAR(apply_level(l, 0.5f), 0.5f, 1e-6f);
  EXPECT_EQ(apply_level(l, 0.1f), 0.0f);
  Level hard{0.5f, 0.5f, 1, 0, 1};  // span 1e-6: a threshold
  EXPECT_EQ(apply_level(hard, 0.49f), 0.0f);
  EXPECT_EQ(apply_level(hard, 0.51f), 1.0f);
  Level rev{0, 1, 1, 1, 0};
  EXPECT_EQ(apply_level(rev, 0.25f), 0.75f);

  // Channel level, then master level, then master curve, then channel curve.
  Curves cs;
  Levels ls;
  ls.levels[2] = {0, 0.5f, 1, 0, 1};
  ls.levels[0] = {0, 1, 1, 0, 0.5f};
  cs.curves[0] = Curve::set_points({{0, 0}, {0.5f, 1}});
  cs.curves[2] = Curve::set_points({{0, 0}, {1, 0.5f}, {1, 0.5f}});
  EXPECT_NEAR(curves::levels_tone(cs, 2, ls, 0.25f), cs.curves[2].eval(cs.curves[0].eval(0.25f)), 1e-6f);
}

TEST(Levels, ClipCounts) {
  Levels ls;
  auto r = curves::levels_clip_counts(ls, {}, Mode::Rgb);
  EXPECT_EQ(r.dark, 0.0f);
  EXPECT_EQ(r.light, 0.0f);
  ls.levels[1].black = 0.1f;
  ls.levels[0].white = 0.9f;
  std::vector<Vec3> s = {{0.05f, 0.5f, 0.5f}, {0.5f, 0.95f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.0f, 1.0f, 0.5f}};
  r = curves::levels_clip_counts(ls, s, Mode::Rgb);
  EXPECT_EQ(r.dark, 0.5f);   // samples 0 and 3
  EXPECT_EQ(r.light, 0.5f);  // samples 1 and 3 (master white 0.9)
  // Lab looks at L alone, against its own level.
  Levels lab;
  lab.levels[1].white = 0.8f;
  r = curves::levels_clip_counts(lab, {{0.85f, 0, 0}, {0.5f, 1, 1}}, Mode::Lab);
  EXPECT_EQ(r.light, 0.5f);
}

std::vector<Vec3> flat(float r, float g, float b, int n = 40) { return std::vector<Vec3>(n, {r, g, b}); }

TEST(LevelsEyedropper, Codes) {
  using curves::Pick;
  Levels ls;
  EXPECT_EQ(curves::levels_from_samples(ls, Pick::White, {}, Mode::Rgb, Space::Srgb), curves::PICK_EMPTY);
  EXPECT_EQ(curves::levels_from_samples(ls, Pick::White, {{NaN, 0, 0}}, Mode::Rgb, Space::Srgb), curves::PICK_EMPTY);
  EXPECT_EQ(curves::levels_from_samples(ls, Pick::White, flat(1, 1, 1), Mode::Rgb, Space::Srgb), curves::PICK_ALREADY);
  EXPECT_EQ(curves::levels_from_samples(ls, Pick::Black, flat(0, 0, 0), Mode::Rgb, Space::Srgb), curves::PICK_ALREADY);
  EXPECT_EQ(curves::levels_from_samples(ls, Pick::Gray, flat(0.5f, 0.5f, 0.5f), Mode::Gray, Space::Srgb),
            curves::PICK_NO_COLOR);
  EXPECT_EQ(curves::levels_from_samples(ls, Pick::Black, flat(0.5f, 0.5f, 0.5f), Mode::Cmyk, Space::Srgb),
            curves::PICK_NO_COLOR);
  EXPECT_EQ(ls, Levels{});

  // White pick below the black point of the green channel: code 2, nothing written although red passed.
  Levels crossed;
  crossed.levels[2].black = 0.6f;
  Levels before = crossed;
  EXPECT_EQ(curves::levels_from_samples(crossed, Pick::White, flat(0.5f, 0.5f, 0.5f), Mode::Rgb, Space::Srgb),
            curves::PICK_CROSSED);
  EXPECT_EQ(crossed, before);
}

TEST(LevelsEyedropper, WhiteAndBlackPercentiles) {
  using curves::Pick;
  std::vector<Vec3> s;
  for (int i = 0; i < 101; ++i) {
    float v = i / 100.0f * 0.8f;
    s.push_back({v, v, v});
  }
  Levels ls;
  ASSERT_EQ(curves::levels_from_samples(ls, Pick::White, s, Mode::Rgb, Space::Srgb), curves::PICK_DONE);
  // Position 95 holds 0.76; 6 samples lie at or above it (not more than 10 %), so u stays.
  EXPECT_EQ(ls.levels[1].white, 95 / 100.0f * 0.8f);
  EXPECT_EQ(ls.levels[0].white, 1.0f);
  // A flat area: more than 10 % at the value, so u moves one 1/1024 step out.
  Levels lb;
  ASSERT_EQ(curves::levels_from_samples(lb, Pick::Black, flat(0.3f, 0.2f, 0.25f), Mode::Rgb, Space::Srgb),
            curves::PICK_DONE);
  EXPECT_EQ(lb.levels[1].black, 0.3f - 1.0f / 1024.0f);
  EXPECT_EQ(lb.levels[2].black, 0.2f - 1.0f / 1024.0f);
  Levels gray;
  ASSERT_EQ(curves::levels_from_samples(gray, Pick::White, flat(0.5f, 0, 0), Mode::Gray, Space::Srgb), curves::PICK_DONE);
  EXPECT_EQ(gray.levels[0].white, 0.5f + 1.0f / 1024.0f);
}

TEST(LevelsEyedropper, GrayPick) {
  using curves::Pick;
  Levels ls;
  ASSERT_EQ(curves::levels_from_samples(ls, Pick::Gray, flat(0.6f, 0.5f, 0.4f), Mode::Rgb, Space::Srgb),
            curves::PICK_DONE);
  // The picked colour comes out neutral.
  float r = apply_level(ls.levels[1], 0.6f), g = apply_level(ls.levels[2], 0.5f), b = apply_level(ls.levels[3], 0.4f);
  EXPECT_NEAR(r, g, 1e-4f);
  EXPECT_NEAR(g, b, 1e-4f);
  // Near-black: the median input lies above 0.996 of a tiny range -> code 3, levels unchanged.
  Levels near;
  near.levels[1].white = 0.01f;
  near.levels[1].black = 0.0f;
  Levels before = near;
  EXPECT_EQ(curves::levels_from_samples(near, Pick::Gray, flat(0.2f, 0.2f, 0.2f), Mode::Rgb, Space::Srgb),
            curves::PICK_MIDTONE);
  EXPECT_EQ(near, before);
}

TEST(LevelsEyedropper, GrayPickOnBlackCannotSetAMidtone) {
  // ln 0 / ln 0 has no value: a pure black area must not store a NaN gamma and report success.
  Levels ls;
  EXPECT_EQ(curves::levels_from_samples(ls, curves::Pick::Gray, flat(0, 0, 0), Mode::Rgb, Space::Srgb),
            curves::PICK_MIDTONE);
  EXPECT_EQ(ls, Levels{});
  for (const Level& l : ls.levels) EXPECT_FALSE(std::isnan(l.gamma));
}

TEST(ModeConversion, CurvesLevelsAndSettings) {
  Adjustments a;
  a.curves.curves[0] = Curve::set_points({{0, 0}, {0.25f, 0.4f}, {1, 1}});
  a.curves.curves[1] = Curve::set_points({{0, 0.1f}, {1, 1}});
  a.levels.levels[0].gamma = 1.5f;
  a.levels.levels[2].black = 0.1f;
  a.grade.contrast = 0.3f;
  a.film.stock = FilmStock::Portra400;
  a.scan = Scan{};

  Adjustments g = adjustments_for_mode(a, Mode::Rgb, Mode::Gray);
  EXPECT_EQ(g.curves.curves[0], a.curves.curves[0]);
  EXPECT_EQ(g.curves.curves[1], Curve{});
  EXPECT_EQ(g.levels.levels[0], a.levels.levels[0]);
  EXPECT_EQ(g.levels.levels[2], Level{});
  EXPECT_EQ(g.grade, Grade{});
  EXPECT_EQ(g.film, a.film);
  EXPECT_TRUE(g.scan.has_value());

  Adjustments k = adjustments_for_mode(a, Mode::Rgb, Mode::Cmyk);
  EXPECT_EQ(used(k.curves.curves[0]), (Pts{{0, 0}, {0.75f, 0.6f}, {1, 1}}));
  EXPECT_FALSE(k.film.stock.has_value());
  EXPECT_FALSE(k.scan.has_value());
  EXPECT_EQ(k.grade, Grade{});
  Level inv = a.levels.levels[0].inverted();
  EXPECT_EQ(k.levels.levels[0], inv);
  EXPECT_NEAR(inv.gamma, 1 / 1.5f, 1e-7f);
  Adjustments back = adjustments_for_mode(k, Mode::Cmyk, Mode::Rgb);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back.curves.curves[0].pts[i].x, a.curves.curves[0].pts[i].x, 1e-6f);

  Adjustments lab;
  lab.curves.curves[1] = Curve::set_points({{0, 0.2f}, {1, 1}});
  lab.curves.curves[2] = Curve::set_points({{0, 0.3f}, {1, 1}});
  Adjustments rgb = adjustments_for_mode(lab, Mode::Lab, Mode::Rgb);
  EXPECT_EQ(rgb.curves.curves[0], lab.curves.curves[1]);
  EXPECT_EQ(rgb.curves.curves[2], Curve{});

  // Same mode: unchanged, to the byte.
  EXPECT_EQ(adjustments_for_mode(a, Mode::Lab, Mode::Lab).key_text(), a.key_text());
  // To CMYK the film and scan go even when no curve changes.
  Adjustments plain;
  plain.film.stock = FilmStock::TriX400;
  EXPECT_NE(adjustments_for_mode(plain, Mode::Rgb, Mode::Cmyk), plain);
}

TEST(ModeConversion, LevelInversionLimits) {
  Level l{NaN, 0.2f, 0.05f, 0.3f, 0.9f};
  Level r = l.inverted();
  EXPECT_EQ(r.black, 0.8f);                     // 1 - white
  EXPECT_EQ(r.white, 1.0f);                     // 1 - black, black taken as 0 (not finite)
  EXPECT_EQ(r.gamma, 9.99f);                    // 1 / 0.05 = 20, capped
  EXPECT_NEAR(r.out_black, 0.1f, 1e-6f);
  EXPECT_NEAR(r.out_white, 0.7f, 1e-6f);
  Level tight{0.999f, 1.0f, 1, 0, 1};
  Level t = tight.inverted();
  EXPECT_EQ(t.black, 0.0f);
  EXPECT_GE(t.white, t.black + 2.0f / 255.0f);
  // Non-finite results of the inversion (not inputs) take the neutral value: a gamma of 0 gives 1 / 0, read as 1,
  // while an infinite gamma gives a finite 0, clamped to 0.1.
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    Level in, out;
  };
  const Case cases[] = {
      {{0, 1, 0, 0, 1}, {0, 1, 1, 0, 1}},
      {{0, 1, inf, 0, 1}, {0, 1, 0.1f, 0, 1}},
      {{0, 1, -inf, 0, 1}, {0, 1, 0.1f, 0, 1}},
      {{0, 1, NaN, 0, 1}, {0, 1, 1, 0, 1}},
      {{0, inf, 1, 0, 1}, {0, 1, 1, 0, 1}},
      {{0, -inf, 1, 0, 1}, {0, 1, 1, 0, 1}},
      {{-inf, 1, 1, 0, 1}, {0, 1, 1, 0, 1}},
      {{0, 1, 1, -inf, inf}, {0, 1, 1, 0, 1}},
      {{0, 1, 1, 0.25f, NaN}, {0, 1, 1, 0, 0.75f}},
  };
  for (const Case& c : cases) {
    const Level r2 = c.in.inverted();
    EXPECT_EQ(r2.black, c.out.black) << c.in.black << " " << c.in.white << " " << c.in.gamma;
    EXPECT_EQ(r2.white, c.out.white) << c.in.black << " " << c.in.white << " " << c.in.gamma;
    EXPECT_EQ(r2.gamma, c.out.gamma) << c.in.gamma;
    EXPECT_EQ(r2.out_black, c.out.out_black) << c.in.out_white;
    EXPECT_EQ(r2.out_white, c.out.out_white) << c.in.out_black;
  }
}

}  // namespace

namespace {
TEST(CurvesEval, CountsOutsideTheRulesReadAsIdentity) {
  // Records read from elsewhere may carry a count set_points never gives; evaluation must stay in bounds.
  for (uint8_t n : {uint8_t{0}, uint8_t{17}, uint8_t{255}}) {
    Curve c;
    c.n = n;
    EXPECT_EQ(c.eval(0.3f), 0.3f);
    EXPECT_EQ(c.to_lut()[512], 0.5f);
    Adjustments a;
    a.curves.curves[0] = c;
    EXPECT_FALSE(adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb).tone_tables);
  }
}
}  // namespace
