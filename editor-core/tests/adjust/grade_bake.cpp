// Colour grade: the no-op test, curve evaluation, the lookup bake and the moods.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "adjust/adjust_color.h"
#include "adjust/cube.h"
#include "adjust/grade.h"

namespace {

const Space SPACES[] = {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3};

Vec3 grid_colour(uint32_t n, size_t i) {
  float step = 1.0f / static_cast<float>(n - 1);
  return {static_cast<float>(i % n) * step, static_cast<float>((i / n) % n) * step, static_cast<float>(i / (n * n)) * step};
}

float max_dev(const GradeGrid& g) {
  float m = 0;
  for (size_t i = 0; i < g.entries.size(); ++i) {
    Vec3 c = grid_colour(g.n, i);
    for (int k = 0; k < 3; ++k) m = std::fmax(m, std::fabs(g.entries[i][k] - c[k]));
  }
  return m;
}

// The same in linear light of the space: the matrices to and from the working space round at float
// precision, which the encoding curves magnify near black.
float max_dev_linear(const GradeGrid& g, Space s) {
  float m = 0;
  for (size_t i = 0; i < g.entries.size(); ++i) {
    Vec3 c = grid_colour(g.n, i);
    for (int k = 0; k < 3; ++k)
      m = std::fmax(m, std::fabs(adjust_color::decode(s, g.entries[i][k]) - adjust_color::decode(s, c[k])));
  }
  return m;
}

TEST(GradeDefault, NormalisedComparison) {
  EXPECT_TRUE(grade_is_default(Grade{}));
  auto with = [](auto f) {
    Grade g;
    f(g);
    return grade_is_default(g);
  };
  EXPECT_TRUE(with([](Grade& g) { g.mix = 0.4f; }));
  EXPECT_TRUE(with([](Grade& g) { g.skin = 0; }));
  EXPECT_TRUE(with([](Grade& g) { g.pivot = 1; }));
  EXPECT_TRUE(with([](Grade& g) { g.low_range = -3; }));
  EXPECT_TRUE(with([](Grade& g) { g.qualifier.on = true; }));
  EXPECT_TRUE(with([](Grade& g) { g.harmony = Harmony::Triad, g.harmony_strength = 0; }));
  EXPECT_FALSE(with([](Grade& g) { g.harmony = Harmony::Triad, g.harmony_strength = 0.01f; }));
  EXPECT_TRUE(with([](Grade& g) { g.harmony_strength = 1, g.harmony_hue = 200; }));
  EXPECT_TRUE(with([](Grade& g) { g.lut.mix = 0.5f; }));
  EXPECT_TRUE(with([](Grade& g) { g.lut.id = 7, g.lut.mix = 0; }));
  EXPECT_FALSE(with([](Grade& g) { g.lut.id = 7, g.lut.mix = 0.1f; }));
  EXPECT_FALSE(with([](Grade& g) { g.curves[2].n = 3; }));
  EXPECT_FALSE(with([](Grade& g) { g.curves[4].pts[11].y = 0.2f; }));
  EXPECT_FALSE(with([](Grade& g) { g.warp[5][1][2] = 0.1f; }));
  EXPECT_FALSE(with([](Grade& g) { g.density = std::numeric_limits<float>::quiet_NaN(); }));
  EXPECT_TRUE(with([](Grade& g) { g.contrast = -0.0f; }));
  Grade a, b;
  b.curves[0].pts[5].x = 0.5f;  // beyond n
  EXPECT_NE(a.key_text(), b.key_text());
}

TEST(GradeCurveEval, Forms) {
  GradeCurve c;
  EXPECT_EQ(c.eval(0.3f, true), 0.0f);
  c.n = 1;
  c.pts[0] = {0.7f, 0.25f};
  EXPECT_EQ(c.eval(0.1f, true), 0.25f);
  // Not periodic: flat beyond the ends; monotone data stays within its knots.
  GradeCurve m;
  m.n = 3;
  m.pts[0] = {0.2f, -0.5f};
  m.pts[1] = {0.5f, 0.1f};
  m.pts[2] = {0.8f, 0.4f};
  EXPECT_EQ(m.eval(0.0f, false), -0.5f);
  EXPECT_EQ(m.eval(0.9f, false), 0.4f);
  EXPECT_EQ(m.eval(0.5f, false), 0.1f);
  for (float x = 0.2f; x <= 0.8f; x += 0.01f) {
    float v = m.eval(x, false);
    EXPECT_GE(v, -0.5f - 1e-6f);
    EXPECT_LE(v, 0.4f + 1e-6f);
  }
  // Periodic: the wrap joins the last point to the first; x is taken modulo 1.
  EXPECT_NEAR(m.eval(1.5f, true), m.eval(0.5f, true), 1e-6f);
  EXPECT_NEAR(m.eval(-0.5f, true), m.eval(0.5f, true), 1e-6f);
  float wrap = m.eval(0.95f, true);
  EXPECT_GT(wrap, -0.5f);
  EXPECT_LT(wrap, 0.4f);
  // Clamped to -1..1.
  GradeCurve big;
  big.n = 2;
  big.pts[0] = {0.1f, 3};
  big.pts[1] = {0.9f, 3};
  EXPECT_EQ(big.eval(0.5f, false), 1.0f);
}

TEST(GradeBake, NeutralGradesAreTheIdentity) {
  for (Space s : SPACES) {
    GradeGrid g = grade::bake_grade_lut(Grade{}, 9, s);
    ASSERT_EQ(g.entries.size(), 729u);
    EXPECT_LE(max_dev_linear(g, s), 1e-6f) << static_cast<int>(s);
    if (s == Space::Srgb) {
      EXPECT_LE(max_dev(g), 1e-6f);
    }
  }
  Grade mix0;
  mix0.contrast = 0.5f;
  mix0.mix = 0;
  EXPECT_EQ(max_dev(grade::bake_grade_lut(mix0, 7, Space::Srgb)), 0.0f);
  // A qualifier that selects everything, inverted, selects nothing.
  Grade q;
  q.saturation = 0.5f;
  q.qualifier.on = true;
  q.qualifier.invert = true;
  EXPECT_EQ(max_dev(grade::bake_grade_lut(q, 7, Space::AdobeRgb)), 0.0f);
  q.qualifier.invert = false;
  Grade plain = q;
  plain.qualifier.on = false;
  EXPECT_EQ(grade::bake_grade_lut(q, 7, Space::Srgb).entries, grade::bake_grade_lut(plain, 7, Space::Srgb).entries);
  // mix 2 acts as 1.
  Grade two = plain;
  two.mix = 2;
  EXPECT_EQ(grade::bake_grade_lut(two, 5, Space::Srgb).entries, grade::bake_grade_lut(plain, 5, Space::Srgb).entries);
}

TEST(GradeBake, WheelsContrastAndGamut) {
  Grade g;
  g.gain.master = 1;  // the wheels work on encoded values: gain 2 doubles them
  GradeGrid grid = grade::bake_grade_lut(g, 5, Space::Srgb);
  size_t i = 1 + 5 * (1 + 5 * 1);  // grey 0.25
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(grid.entries[i][k], 0.5f, 2e-6f);
  Grade lift;
  lift.lift.master = 0.4f;  // lift 0.1: black becomes 0.1 encoded
  EXPECT_NEAR(grade::bake_grade_lut(lift, 5, Space::Srgb).entries[0][1], 0.1f, 2e-6f);
  // A colour pushed above 1 keeps its hue: (1, 0.25, 0) times 4 encoded is linear (4, 1, 0) (the part above 1
  // passes linearly), scaled by its largest channel to (1, 0.25, 0) in linear light.
  Grade hot;
  hot.gain.master = 2;
  GradeGrid h = grade::bake_grade_lut(hot, 5, Space::Srgb);
  Vec3 red = h.entries[4 + 5 * (1 + 5 * 0)];
  EXPECT_NEAR(red[0], 1.0f, 1e-6f);
  EXPECT_NEAR(adjust_color::srgb_decode(red[1]), 0.25f, 2e-6f);
  EXPECT_EQ(red[2], 0.0f);
}

TEST(GradeBake, HueCurveAndSkinProtection) {
  // One point on the hue curve shifts every (saturated) hue by 60 y degrees.
  Grade g;
  g.skin = 0;
  g.curves[0].n = 1;
  g.curves[0].pts[0] = {0.3f, 0.5f};
  GradeGrid grid = grade::bake_grade_lut(g, 9, Space::Srgb);
  size_t i = 6 + 9 * (4 + 9 * 3);  // (0.75, 0.5, 0.375): chroma above the gate, room in the gamut
  Vec3 in = grid_colour(9, i);
  ASSERT_GT(grade::srgb_to_oklch(in)[1], 0.05f);
  Vec3 out = grid.entries[i];
  float h0 = grade::srgb_to_oklch(in)[2], h1 = grade::srgb_to_oklch(out)[2];
  EXPECT_NEAR(std::fmod(h1 - h0 + 360.0f, 360.0f), 30.0f, 0.05f);
  // An all-zero curve is skipped entirely.
  Grade z;
  z.curves[1].n = 3;
  EXPECT_LE(max_dev(grade::bake_grade_lut(z, 5, Space::Srgb)), 2e-6f);
}

TEST(GradeBake, SkinHueIsProtected) {
  // A colour at the skin hue with moderate chroma: the warp does nothing to it at skin 1.
  Vec3 skin = {0.85f, 0.63f, 0.52f};
  Vec3 lch = grade::srgb_to_oklch(skin);
  EXPECT_NEAR(lch[2], 47.67f, 0.05f);
  Grade g;
  g.skin = 1;
  for (auto& sector : g.warp)
    for (auto& ring : sector) ring = {20.0f, 0.0f, 0.0f};
  // Bake on a grid that contains the skin colour closely: N = 21 has 0.85 and 0.52? Use the qualifier key
  // instead to evaluate directly: bake a 2-point grid and look at the protected weight through a tiny grid.
  GradeGrid grid = grade::bake_grade_lut(g, 21, Space::Srgb);
  // Grid point nearest (0.85, 0.65, 0.5): hue about 47 degrees, chroma about 0.08.
  size_t i = 17 + 21 * (13 + 21 * 10);
  Vec3 in = grid_colour(21, i);
  Vec3 out = grid.entries[i];
  float d = std::fabs(grade::srgb_to_oklch(out)[2] - grade::srgb_to_oklch(in)[2]);
  g.skin = 0;
  GradeGrid free = grade::bake_grade_lut(g, 21, Space::Srgb);
  float d2 = std::fabs(grade::srgb_to_oklch(free.entries[i])[2] - grade::srgb_to_oklch(in)[2]);
  EXPECT_GT(d2, 15.0f);     // unprotected, the warp turns it by about 20 degrees
  EXPECT_LT(d, 0.2f * d2);  // near the skin hue almost nothing is left
}

TEST(GradeBake, LutRoutingBySpace) {
  // A LUT that inverts its input: on an Srgb document it is looked up directly; flagged sRGB on an AdobeRgb
  // document the grid colour goes through sRGB encoding first, so the results differ from a direct lookup.
  std::string text = "LUT_3D_SIZE 2\n";
  for (int b = 0; b < 2; ++b)
    for (int gg = 0; gg < 2; ++gg)
      for (int r = 0; r < 2; ++r) text += std::to_string(1 - r) + " " + std::to_string(1 - gg) + " " + std::to_string(1 - b) + "\n";
  CubeParse p = Cube::parse(text);
  ASSERT_TRUE(std::holds_alternative<Cube>(p));
  uint64_t id = cube_registry_insert(std::get<Cube>(p));
  Grade g;
  g.lut.id = id;
  GradeGrid s = grade::bake_grade_lut(g, 5, Space::Srgb);
  size_t i = 1 + 5 * (2 + 5 * 3);
  Vec3 in = grid_colour(5, i);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.entries[i][k], 1 - in[k], 1e-5f);
  GradeGrid a = grade::bake_grade_lut(g, 5, Space::AdobeRgb);
  g.lut.srgb = false;
  GradeGrid direct = grade::bake_grade_lut(g, 5, Space::AdobeRgb);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(direct.entries[i][k], 1 - in[k], 1e-5f);
  EXPECT_GT(std::fabs(a.entries[i][0] - direct.entries[i][0]), 1e-3f);
  // An unknown id bakes as no LUT.
  Grade none;
  none.lut.id = 12345;
  EXPECT_LE(max_dev(grade::bake_grade_lut(none, 5, Space::Srgb)), 2e-6f);
}

TEST(GradeMoods, Table) {
  const auto& m = grade::mood_presets();
  ASSERT_EQ(m.size(), 12u);
  EXPECT_STREQ(m[0].key, "mood.epic");
  EXPECT_STREQ(m[11].key, "mood.western");
  EXPECT_EQ(&m, &grade::mood_presets());
  for (const auto& mood : m) {
    EXPECT_FALSE(grade_is_default(mood.grade)) << mood.key;
    EXPECT_EQ(mood.grade.mix, 1.0f);
    EXPECT_EQ(mood.grade.lut, LutRef{});
    EXPECT_TRUE(mood.grade.qualifier == Qualifier{});
    EXPECT_EQ(mood.grade.skin, std::string(mood.key) == "mood.neon" ? 0.8f : 0.6f);
    EXPECT_EQ(mood.grade.pivot, std::string(mood.key) == "mood.dream" ? -0.5f : 0.0f);
  }
  // Stored tint points to four decimals.
  auto near4 = [](float v, float e) { return std::fabs(v - e) < 0.00006f; };
  EXPECT_TRUE(near4(m[0].grade.shadows.x, -0.4432f) && near4(m[0].grade.shadows.y, -0.0781f));
  EXPECT_TRUE(near4(m[1].grade.lift.x, 0.2867f) && near4(m[1].grade.lift.y, 0.2008f));
  EXPECT_TRUE(near4(m[6].grade.lift.x, 0.0f) && near4(m[6].grade.lift.y, -0.3f));
  EXPECT_TRUE(near4(m[11].grade.highlights.x, 0.2121f) && near4(m[11].grade.highlights.y, 0.2121f));
  EXPECT_EQ(m[9].grade.curves[0].n, 4u);
  EXPECT_EQ(m[9].grade.curves[0].pts[1].y, -0.55f);
  EXPECT_EQ(m[9].grade.curves[0].pts[4], (GradePoint{0, 0}));
  // Technicolor: not default because of contrast, saturation, density and gamma.
  Grade t = m[10].grade;
  EXPECT_EQ(t.gamma.master, -0.05f);
  // Previews bake at 17.
  EXPECT_EQ(grade::bake_grade_lut(m[7].grade, 17, Space::Srgb).entries.size(), 17u * 17 * 17);
}

}  // namespace
