// The finish's settings: the looks, the colour controls, the ends of whites and blacks, the toning table and the
// kernel's list for a space.
#include <gtest/gtest.h>

#include <cmath>

#include "develop/finish_settings.h"

namespace {

TEST(FinishSettings, LooksAndColourControls) {
  struct Case {
    Look look;
    float saturation;
    float chroma, nature;
    bool rendering, mono;
  } cases[] = {
      {Look::Neutral, 0, 1.0f, 0, false, false},    {Look::Standard, 0, 1.0f, 0, true, false},
      {Look::Vivid, 100, 2.5f, 0.05f, true, false}, {Look::Portrait, 0, 0.92f, 0, true, false},
      {Look::Landscape, 0, 1.06f, 0.12f, true, false}, {Look::Monochrome, 0, 1.0f, 0, true, true},
      {Look::Vivid, -100, 0.0f, 0.05f, true, false}, {Look::Standard, 250, 2.0f, 0, true, false},
  };
  for (const auto& c : cases) {
    Develop d;
    d.look = c.look;
    d.saturation = c.saturation;
    const finish::Setup s = finish::finish_settings(d);
    EXPECT_FLOAT_EQ(s.settings.chroma, c.chroma) << int(c.look) << " " << c.saturation;
    EXPECT_FLOAT_EQ(s.settings.nature, c.nature);
    EXPECT_EQ(s.settings.rendering_on, c.rendering);
    EXPECT_EQ(s.mono, c.mono);
    EXPECT_FALSE(s.ends.has_value());
    EXPECT_FALSE(s.settings.bands_on);
    for (const auto& b : s.settings.bands) EXPECT_EQ(b, (std::array<float, 3>{0, 1, 1}));
  }
  Develop d;
  d.vibrance = -300;
  d.hsl[2] = {100, -50, 100};
  const finish::Setup s = finish::finish_settings(d);
  EXPECT_FLOAT_EQ(s.settings.vibrance, -1.0f);
  EXPECT_TRUE(s.settings.bands_on);
  EXPECT_FLOAT_EQ(s.settings.bands[2][0], 25.0f);
  EXPECT_FLOAT_EQ(s.settings.bands[2][1], 0.5f);
  EXPECT_FLOAT_EQ(s.settings.bands[2][2], 1.3f);
  // A black-and-white part makes the development monochrome whatever the look.
  d.bw = Bw{};
  EXPECT_TRUE(finish::finish_settings(d).mono);
}

TEST(FinishSettings, EndsOfWhitesAndBlacks) {
  struct Case {
    float whites, blacks, gain, black, lift;
  } cases[] = {
      {100, 0, std::exp2(1.3f), 0, 0},  {150, 0, std::exp2(1.3f), 0, 0}, {-100, 0, std::exp2(-0.6f), 0, 0},
      {0, -100, 1, 0.17f, 0},           {0, 100, 1, 0, 0.1f},            {50, -50, std::exp2(1.3f * std::pow(0.5f, 1.7f)), 0.17f * std::pow(0.5f, 1.4f), 0},
  };
  for (const auto& c : cases) {
    Develop d;
    d.whites = c.whites;
    d.blacks = c.blacks;
    const finish::Setup s = finish::finish_settings(d);
    ASSERT_TRUE(s.ends.has_value());
    EXPECT_FLOAT_EQ(s.ends->gain, c.gain) << c.whites << " " << c.blacks;
    EXPECT_FLOAT_EQ(s.ends->black, c.black);
    EXPECT_FLOAT_EQ(s.ends->lift, c.lift);
    EXPECT_EQ(s.whites, c.whites);
  }
}

TEST(FinishSettings, ToningTable) {
  Bw bw;
  EXPECT_FALSE(finish::toning_table(bw).has_value()) << "no toner and no paper tone";
  // Paper tone alone: a warm tint growing with the square of the lightness.
  bw.paper_tone = 100;
  auto paper = finish::toning_table(bw);
  ASSERT_TRUE(paper.has_value());
  const float r = 80.0f * 3.14159265358979f / 180.0f;
  EXPECT_NEAR((*paper)[64][0], 0.018f * std::cos(r), 1e-6f);
  EXPECT_NEAR((*paper)[64][1], 0.018f * std::sin(r), 1e-6f);
  EXPECT_NEAR((*paper)[64][2], -0.025f, 1e-6f);
  EXPECT_EQ((*paper)[0], (std::array<float, 3>{0, 0, 0}));
  // A toner of strength 0 tones nothing but is on: the paper part only.
  Bw weak;
  weak.toner = Toner::Sepia;
  weak.toning = 0;
  auto none = finish::toning_table(weak);
  ASSERT_TRUE(none.has_value());
  for (const auto& row : *none) EXPECT_EQ(row, (std::array<float, 3>{0, 0, 0}));
  // Sepia warms the highlights: b (yellow) grows there, the shadows stay nearly untouched; a cold toner goes
  // the other way. Toned greys keep their luminance, so L moves little.
  Bw sepia;
  sepia.toner = Toner::Sepia;
  sepia.toning_reach = 100;
  auto t = finish::toning_table(sepia);
  ASSERT_TRUE(t.has_value());
  EXPECT_GT((*t)[56][1], 0.005f);
  Bw cyan;
  cyan.toner = Toner::Cyanotype;
  auto cy = finish::toning_table(cyan);
  EXPECT_LT((*cy)[40][1], -0.005f);
  for (const auto& row : *cy) EXPECT_LT(std::fabs(row[2]), 0.05f);
  // Reach 0: highlights-only and shadows-only toners act nowhere.
  Bw sel;
  sel.toner = Toner::SepiaSelenium;
  sel.toning_reach = 0;
  auto z = finish::toning_table(sel);
  for (const auto& row : *z) EXPECT_EQ(row, (std::array<float, 3>{0, 0, 0}));
}

TEST(FinishSettings, KernelListForASpace) {
  Develop d;
  d.whites = 20;
  const finish::Setup s = finish::finish_settings(d);
  for (Space space : {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3}) {
    const auto p = finish::finish_prm(s, space, true, 3, 4);
    ASSERT_EQ(p.size(), finish::PRM_COUNT);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_GT(p[65], 1.0f) << "the fit's limit stays above 1, where the knee's scale is finite";
    EXPECT_TRUE(std::isfinite(p[66]) && p[66] > 0);
    EXPECT_EQ(p[85], space == Space::Srgb || space == Space::DisplayP3 ? 0.0f : 1.0f);
    EXPECT_EQ(p[87], 1.0f);
    EXPECT_EQ(p[210], 1.0f);
    EXPECT_EQ(p[211], 20.0f);
    EXPECT_EQ(p[213], 3.0f);
    EXPECT_EQ(p[214], 4.0f);
    EXPECT_EQ(p[215], 0.0f);
  }
  // The knee's scale at the smallest limit the fit builds, and finite just above 1.
  EXPECT_TRUE(std::isfinite(finish::fit_scale(1.05f)));
  EXPECT_TRUE(std::isfinite(finish::fit_scale(1.0001f)));
  // Monochrome: no rendering slots; the toning rows only with a toning table.
  Develop m;
  m.look = Look::Monochrome;
  auto pm = finish::finish_prm(finish::finish_settings(m), Space::Srgb, false, 0, 0);
  EXPECT_EQ(pm[5], 1.0f);
  EXPECT_EQ(pm[87], 0.0f);
  EXPECT_EQ(pm[88], 0.0f);
  Bw bw;
  bw.toner = Toner::Gold;
  m.bw = bw;
  auto pt = finish::finish_prm(finish::finish_settings(m), Space::Srgb, false, 0, 0);
  EXPECT_EQ(pt[215], 1.0f);
}

}  // namespace
