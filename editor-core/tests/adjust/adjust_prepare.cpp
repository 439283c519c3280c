// Preparation of adjustment settings into tables, and their per-pixel application on the CPU.
#include <gtest/gtest.h>

#include <cmath>

#include "adjust/adjust_color.h"
#include "adjust/adjustments.h"
#include "adjust/pick.h"

namespace {


// With default settings each optional stage stays empty and apply returns its input bit for bit,
// which is why the last check uses exact equality.
TEST(AdjustPrepare, DefaultPreparesNothing) {
  Prepared p = adjust::prepare_adjustment(Adjustments{}, 100, 100, Space::Srgb, Mode::Rgb);
  EXPECT_FALSE(p.exposure_tables);
  EXPECT_FALSE(p.film);
  EXPECT_FALSE(p.scan);
  EXPECT_FALSE(p.tone_tables);
  EXPECT_FALSE(p.grade);
  EXPECT_EQ(p.contrast_slope, 1.0f);
  EXPECT_TRUE(p.is_default);
  EXPECT_FALSE(p.show_matte);
  Vec3 c = {0.2f, 0.5f, 0.9f};
  EXPECT_EQ(p.apply(c), c);
}

TEST(AdjustPrepare, ExposureAndWhiteBalance) {
  Adjustments a;
  a.exposure = 1;
  Prepared p = adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb);
  ASSERT_TRUE(p.exposure_tables);
  for (const Table& t : *p.exposure_tables) {
    // Entry i stands for i / 4096, so 2048 is exactly 0.5 and 4096 is 1. One stop doubles the
    // linear value: 0.5 decodes to about 0.214, doubles to 0.428 and encodes to about 0.686. Entry
    // 4096 would double to 2 and is held at 1.
    ASSERT_EQ(t.size(), 4097u);
    EXPECT_NEAR(t[2048], adjust_color::srgb_encode(std::fmin(1.0f, 2.0f * adjust_color::srgb_decode(0.5f))), 1e-6f);
    EXPECT_NEAR(t[4096], 1.0f, 1e-6f);
  }
  Adjustments w;
  w.temperature = 100;
  Prepared q = adjust::prepare_adjustment(w, 1, 1, Space::AdobeRgb, Mode::Rgb);
  // Power-law space: entry 1024 (x = 0.25) becomes encode(decode(0.25) * gain).
  auto expect = [](float g) {
    return adjust_color::encode(Space::AdobeRgb, std::fmin(1.0f, adjust_color::decode(Space::AdobeRgb, 0.25f) * g));
  };
  // Temperature 100 multiplies linear red by sqrt(2) and divides blue by it, while green keeps its
  // value.
  EXPECT_NEAR((*q.exposure_tables)[0][1024], expect(std::sqrt(2.0f)), 1e-6f);
  EXPECT_NEAR((*q.exposure_tables)[1][1024], 0.25f, 1e-6f);
  EXPECT_NEAR((*q.exposure_tables)[2][1024], expect(1 / std::sqrt(2.0f)), 1e-6f);
  // An input above 1 reads the last entry instead of running past the table.
  EXPECT_EQ(adjust::lut((*q.exposure_tables)[1].data(), 4096, 2.0f), (*q.exposure_tables)[1][4096]);
}

TEST(AdjustPrepare, SlidersAndSlope) {
  Adjustments a;
  a.contrast = 100;
  a.whites = 250;
  a.blacks = -300;
  a.vibrance = 40;
  EXPECT_EQ(adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb).contrast_slope, 20.0f);
  a.contrast = -100;
  Prepared p = adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb);
  EXPECT_EQ(p.contrast_slope, 0.0f);
  // Sliders are limited to -100..100 and then divided by 100, so 250 becomes 1 and -300 becomes
  // -1.
  EXPECT_EQ(p.whites, 1.0f);
  EXPECT_EQ(p.blacks, -1.0f);
  EXPECT_NEAR(p.vibrance, 0.4f, 1e-7f);
  // Slope 0: everything becomes 0.5 before the other sliders.
  Adjustments flat;
  flat.contrast = -100;
  Vec3 r = adjust::prepare_adjustment(flat, 1, 1, Space::Srgb, Mode::Rgb).apply({0.1f, 0.9f, 0.3f});
  EXPECT_EQ(r, (Vec3{0.5f, 0.5f, 0.5f}));
}

TEST(AdjustPrepare, ToneTablesByMode) {
  Adjustments a;
  // Only the levels at index 2 change. In RGB that still fills all three tables 1 to 3, with the
  // untouched ones holding an identity ramp.
  a.levels.levels[2].black = 0.1f;
  Prepared p = adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb);
  ASSERT_TRUE(p.tone_tables);
  EXPECT_FALSE(p.tone_tables->tables[0]);
  EXPECT_TRUE(p.tone_tables->tables[1] && p.tone_tables->tables[2] && p.tone_tables->tables[3]);
  EXPECT_FALSE(p.tone_tables->tables[4]);
  EXPECT_EQ((*p.tone_tables->tables[2])[0], 0.0f);
  // Tone tables have 1024 steps, not the 4096 of the exposure tables, so entry 1024 is input 1 and
  // entry 512 is input 0.5.
  EXPECT_NEAR((*p.tone_tables->tables[2])[1024], 1.0f, 1e-6f);
  EXPECT_NEAR((*p.tone_tables->tables[1])[512], 0.5f, 1e-6f);
  Prepared lab = adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Lab);
  // Lab does not fill in the neighbours: only the changed table exists.
  EXPECT_FALSE(lab.tone_tables->tables[1]);
  EXPECT_TRUE(lab.tone_tables->tables[2]);
  EXPECT_FALSE(lab.tone_tables->tables[3]);
  Prepared cmyk = adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Cmyk);
  EXPECT_TRUE(cmyk.tone_tables->tables[4]);
  // Curves alone: one table per non-identity curve, straight from the curve.
  Adjustments c;
  c.curves.curves[3] = Curve::set_points({{0, 0.1f}, {1, 0.9f}});
  Prepared pc = adjust::prepare_adjustment(c, 1, 1, Space::Srgb, Mode::Rgb);
  ASSERT_TRUE(pc.tone_tables);
  // Compares whole tables exactly, so a curve without levels must not pass through any further
  // arithmetic.
  EXPECT_EQ(*pc.tone_tables->tables[3], c.curves.curves[3].to_lut());
  EXPECT_FALSE(pc.tone_tables->tables[0]);
}

TEST(AdjustPrepare, FilmScale) {
  Adjustments a;
  a.film.stock = FilmStock::Portra400;
  a.film.strength = 0;
  // Strength 0 removes the film stage altogether, while 3 is limited to 1 below.
  EXPECT_FALSE(adjust::prepare_adjustment(a, 6000, 4000, Space::Srgb, Mode::Rgb).film);
  a.film.strength = 3;
  Prepared p = adjust::prepare_adjustment(a, 6000, 4000, Space::Srgb, Mode::Rgb);
  ASSERT_TRUE(p.film);
  const PreparedFilm& f = *p.film;
  EXPECT_EQ(f.strength, 1.0f);
  EXPECT_NEAR(f.grain_cell, 7.0f / 6.0f, 1e-6f);
  EXPECT_NEAR(f.halation_radii[0], 25.0f, 1e-4f);
  EXPECT_NEAR(f.area_sigma, std::sqrt(24.0f * 25.0f / 3.0f), 1e-5f);
  // Each row sums to 1, so applying it to three equal values returns that value.
  for (const auto& row : f.interlayer) EXPECT_NEAR(row[0] + row[1] + row[2], 1.0f, 1e-6f);
  EXPECT_EQ(f.dmin[0], 0.221f);
  for (int l = 0; l < 3; ++l) {
    ASSERT_EQ(f.densities[l].size(), 2048u);
    ASSERT_EQ(f.outputs[l].size(), 2048u);
    // Outputs may stay flat but never fall from one entry to the next.
    for (int i = 1; i < 2048; ++i) EXPECT_GE(f.outputs[l][i], f.outputs[l][i - 1]);
    // The print puts middle grey near 0.18 linear: z = 0 is at the table's centre.
    float mid = f.outputs[l][1023] + (f.outputs[l][1024] - f.outputs[l][1023]) * 0.5f;
    // With 2048 entries the centre falls between 1023 and 1024, hence the average. Decoded to
    // linear it may lie between 0.15 and 0.21.
    EXPECT_NEAR(adjust_color::srgb_decode(mid), 0.18f, 0.03f);
  }
  // Daylight only moves the tungsten stocks.
  Adjustments d = a;
  d.film.daylight = true;
  EXPECT_EQ(adjust::prepare_adjustment(d, 6000, 4000, Space::Srgb, Mode::Rgb).film->layer_offsets, f.layer_offsets);
  // Both settings switch to the same stock, leaving the daylight flag as their only difference.
  d.film.stock = a.film.stock = FilmStock::Vision3_200T;
  // The offsets are taken by value because the Prepared is a temporary that ends with this
  // statement; a reference into it could dangle.
  auto day = adjust::prepare_adjustment(d, 6000, 4000, Space::Srgb, Mode::Rgb).film->layer_offsets;
  auto tung = adjust::prepare_adjustment(a, 6000, 4000, Space::Srgb, Mode::Rgb).film->layer_offsets;
  EXPECT_NEAR(day[0] - tung[0], -0.212f, 1e-6f);
  EXPECT_EQ(day[1], tung[1]);
  EXPECT_NEAR(day[2] - tung[2], 0.297f, 1e-6f);
  // Slides print against their clear base.
  Adjustments s;
  s.film.stock = FilmStock::Velvia50;
  Prepared sp = adjust::prepare_adjustment(s, 100, 100, Space::Srgb, Mode::Rgb);
  EXPECT_NEAR(sp.film->outputs[0][0], 1.0f, 1e-6f);
  EXPECT_EQ(sp.film->dmin[1], 0.1664f);
}

TEST(AdjustPrepare, GradeCache) {
  Adjustments a;
  a.grade.saturation = 0.123f;
  a.grade.mix = 0.5f;
  // The checks use differences, since earlier tests in the same process may have baked grades. The
  // first check also needs saturation 0.123 not to be cached yet.
  size_t before = adjust::grade_bake_count();
  Prepared p1 = adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb);
  Prepared p2 = adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb);
  EXPECT_EQ(adjust::grade_bake_count(), before + 1);
  // Compares the grid pointers, so the two results must share one grid, not merely hold equal
  // entries.
  EXPECT_EQ(p1.grade->grid, p2.grade->grid);
  EXPECT_EQ(p1.grade->mix, 0.5f);
  EXPECT_EQ(p1.grade->grid->n, 49u);
  // Seven different grades in a row evict the first.
  for (int i = 0; i < 7; ++i) {
    Adjustments b;
    b.grade.saturation = 0.2f + 0.01f * i;
    adjust::prepare_adjustment(b, 1, 1, Space::Srgb, Mode::Rgb);
  }
  // Read after the loop, so the next check counts only the repeated grade. 0.2f equals the loop's
  // value at i = 0 exactly; were it still cached, the count would stay at mid.
  size_t mid = adjust::grade_bake_count();
  Adjustments first;
  first.grade.saturation = 0.2f;
  adjust::prepare_adjustment(first, 1, 1, Space::Srgb, Mode::Rgb);
  EXPECT_EQ(adjust::grade_bake_count(), mid + 1);
  // mix 0 drops the grade.
  a.grade.mix = 0;
  EXPECT_FALSE(adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb).grade);
}

TEST(AdjustApply, SlidersOnAPixel) {
  Adjustments a;
  a.saturation = 50;
  Prepared p = adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb);
  Vec3 c = {0.6f, 0.4f, 0.2f};
  float Y = 0.3f * 0.6f + 0.59f * 0.4f + 0.11f * 0.2f;
  Vec3 r = p.apply(c);
  // Saturation 50 scales the distance from luminance by 1.5. Here Y is 0.438, so red goes from 0.6
  // to 0.438 + 0.162 * 1.5 = 0.681.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], Y + (c[k] - Y) * 1.5f, 1e-6f);
  Adjustments hs;
  hs.shadows = 100;
  Vec3 lifted = adjust::prepare_adjustment(hs, 1, 1, Space::Srgb, Mode::Rgb).apply({0.1f, 0.1f, 0.1f});
  EXPECT_GT(lifted[0], 0.1f);
  EXPECT_NEAR(lifted[0], lifted[1], 1e-6f);
  Adjustments bl;
  bl.blacks = 100;
  Vec3 b = adjust::prepare_adjustment(bl, 1, 1, Space::Srgb, Mode::Rgb).apply({0.0f, 0.7f, 1.0f});
  // Full blacks lifts 0 to 0.12, yet 0.7 must stay put, so the lift has to fade out below that
  // value.
  EXPECT_NEAR(b[0], 0.12f, 1e-6f);
  EXPECT_NEAR(b[1], 0.7f, 1e-6f);
}

TEST(AdjustApply, GradeGridLookupMatchesBake) {
  Adjustments a;
  a.grade.contrast = 0.4f;
  a.grade.midtones.saturation = 0.3f;
  Prepared p = adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb);
  // g refers into the grid held through p, so p must stay alive until the last loop.
  const GradeGrid& g = *p.grade->grid;
  // At a grid point the lookup returns the entry itself.
  size_t i = 10 + 49 * (20 + 49 * 30);
  // 49 points per axis make 48 steps, so these inputs land on grid points. Red varies fastest in
  // the index: 10 + 49 * (20 + 49 * 30) = 73020.
  Vec3 at = {10 / 48.0f, 20 / 48.0f, 30 / 48.0f};
  Vec3 r = p.apply(at);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], g.entries[i][k], 2e-6f);
  // Half mix: halfway between the input and the graded colour.
  a.grade.mix = 0.5f;
  Vec3 h = adjust::prepare_adjustment(a, 1, 1, Space::Srgb, Mode::Rgb).apply(at);
  // The entries come from the first preparation; they remain the right reference because only the
  // mix has changed since.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(h[k], at[k] + (g.entries[i][k] - at[k]) * 0.5f, 2e-6f);
}

TEST(AdjustApply, PickPixelInMode) {
  Prepared def = adjust::prepare_adjustment(Adjustments{}, 1, 1, Space::Srgb, Mode::Rgb);
  // An alpha of 0.4 yields no pick, and neither does NaN in the next check. The later calls
  // dereference the result directly, so their alpha of 1 must be accepted.
  EXPECT_FALSE(adjust::pick_pixel_in_mode(Space::Srgb, Mode::Rgb, def, {0.5f, 0.5f, 0.5f, 0.4f}));
  EXPECT_FALSE(adjust::pick_pixel_in_mode(Space::Srgb, Mode::Rgb, def, {0.5f, 0.5f, 0.5f, NAN}));
  EXPECT_EQ(*adjust::pick_pixel_in_mode(Space::Srgb, Mode::Rgb, def, {0.2f, 0.3f, 0.4f, 1}), (Vec3{0.2f, 0.3f, 0.4f}));
  // CMYK composites hold light; picks are in ink.
  Vec3 ink = *adjust::pick_pixel_in_mode(Space::Srgb, Mode::Cmyk, def, {0.25f, 0.5f, 1.0f, 1});
  EXPECT_EQ(ink, (Vec3{0.75f, 0.5f, 0.0f}));
  // Gray: a pass-through record keeps the colour; exposure goes through RGB and back.
  Prepared none = adjust::prepare_adjustment(Adjustments{}, 1, 1, Space::Srgb, Mode::Gray);
  // Clearing the flag by hand gives a record with no stage set that no longer counts as default.
  none.is_default = false;
  EXPECT_EQ(*adjust::pick_pixel_in_mode(Space::Srgb, Mode::Gray, none, {0.3f, 0.3f, 0.3f, 1}), (Vec3{0.3f, 0.3f, 0.3f}));
  Adjustments e;
  e.exposure = 1;
  Prepared pe = adjust::prepare_adjustment(e, 1, 1, Space::Srgb, Mode::Gray);
  Vec3 g = *adjust::pick_pixel_in_mode(Space::Srgb, Mode::Gray, pe, {0.3f, 0.3f, 0.3f, 1});
  // One stop in a 2.2 power space takes 0.3 to about 0.411. The tolerance is wider than in the
  // other tests because the value travels through RGB and back.
  EXPECT_NEAR(g[0], std::pow(2.0f * std::pow(0.3f, 2.2f), 1 / 2.2f), 2e-3f);
}

}  // namespace
