// Adjustments applied on the CPU to the composite of the layers below an adjustment layer (the pickers).
#include <gtest/gtest.h>

#include "adjust/adjustments.h"
#include "adjust/pick.h"
#include "filters/blend.h"
#include "raster/raster.h"

namespace {


// Reference composite: straight-alpha layers, Normal blend, bottom first.
RasterRgbaF32 composite_normal(const std::vector<RasterRgbaF32>& layers, uint64_t w, uint64_t h) {
  return from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    blend::Color4 acc = {0, 0, 0, 0};
    for (const RasterRgbaF32& l : layers) {
      const RgbaF32& p = l.pixel_at(x, y);
      acc = blend::composite(acc, {p.r, p.g, p.b, p.a}, 0, 1.0f);
    }
    return RgbaF32{acc[0], acc[1], acc[2], acc[3]};
  });
}

struct Fixture {
  uint64_t w = 20, h = 12;
  RasterRgbaF32 comp;
  Fixture() {
    RasterRgbaF32 base = from_fn<RgbaF32>(w, h, RgbaF32{}, [](uint64_t x, uint64_t y) {
      return RgbaF32{x / 20.0f, y / 12.0f, 0.5f, 1.0f};
    });
    // A half-covering top layer: transparent on the left half.
    RasterRgbaF32 top = from_fn<RgbaF32>(w, h, RgbaF32{}, [](uint64_t x, uint64_t) {
      return x >= 10 ? RgbaF32{0.9f, 0.1f, 0.2f, 0.5f} : RgbaF32{0, 0, 0, 0};
    });
    comp = composite_normal({base, top}, w, h);
  }
};

TEST(AdjustComposite, DiscRegionAndEdges) {
  Fixture f;
  Prepared p = adjust::prepare_pick_adjustment(Adjustments{}, f.w, f.h, Space::Srgb, Mode::Rgb, false);
  EXPECT_TRUE(adjust::pick_disc(f.comp, Space::Srgb, Mode::Rgb, p, -0.5f, 10, 3).empty());
  EXPECT_TRUE(adjust::pick_disc(f.comp, Space::Srgb, Mode::Rgb, p, 5, 12.0f, 3).empty());
  EXPECT_TRUE(adjust::pick_disc(f.comp, Space::Srgb, Mode::Rgb, p, NAN, 3, 3).size() == 18u);  // NaN reads as 0: half a disc of radius 3
  EXPECT_EQ(adjust::pick_disc(f.comp, Space::Srgb, Mode::Rgb, p, 5.5f, 5.5f, 1).size(), 5u);
  EXPECT_EQ(adjust::pick_disc(f.comp, Space::Srgb, Mode::Rgb, p, 0.2f, 0.2f, 1).size(), 3u);
  auto last = adjust::pick_disc(f.comp, Space::Srgb, Mode::Rgb, p, f.w - 0.25f, 5, 2);
  EXPECT_EQ(last.size(), 9u);  // the disc of radius 2 (13 pixels) cut at the right edge
  // Default settings: the composite's colours, in visiting order (row by row, left to right).
  auto cs = adjust::pick_disc(f.comp, Space::Srgb, Mode::Rgb, p, 5.5f, 5.5f, 1);
  const RgbaF32& top = f.comp.pixel_at(5, 4);
  EXPECT_EQ(cs[0], (Vec3{top.r, top.g, top.b}));
  const RgbaF32& mid = f.comp.pixel_at(4, 5);
  EXPECT_EQ(cs[1], (Vec3{mid.r, mid.g, mid.b}));
  // CMYK: one minus the composite's light values.
  Prepared pk = adjust::prepare_pick_adjustment(Adjustments{}, f.w, f.h, Space::Srgb, Mode::Cmyk, false);
  auto ink = adjust::pick_disc(f.comp, Space::Srgb, Mode::Cmyk, pk, 12, 3, 0);
  ASSERT_EQ(ink.size(), 1u);
  const RgbaF32& c = f.comp.pixel_at(12, 3);
  EXPECT_EQ(ink[0], (Vec3{1 - c.r, 1 - c.g, 1 - c.b}));
}

TEST(AdjustComposite, TransparentPixelsAreSkipped) {
  RasterRgbaF32 clear = RasterRgbaF32::filled_rgba_f32(8, 8, RgbaF32{0.5f, 0.5f, 0.5f, 0.25f});
  Prepared p = adjust::prepare_pick_adjustment(Adjustments{}, 8, 8, Space::Srgb, Mode::Rgb, false);
  EXPECT_TRUE(adjust::pick_disc(clear, Space::Srgb, Mode::Rgb, p, 4, 4, 3).empty());
}

TEST(AdjustComposite, PickPreparationDropsCurvesLevelsAndFilm) {
  Fixture f;
  Adjustments a;
  a.saturation = -100;
  a.curves.curves[0] = Curve::set_points({{0, 1}, {1, 0}});
  a.levels.levels[0].gamma = 3;
  a.film.stock = FilmStock::TriX400;
  a.grade.contrast = 0.5f;
  a.grade.mix = 0;
  Prepared p = adjust::prepare_pick_adjustment(a, f.w, f.h, Space::Srgb, Mode::Rgb, false);
  EXPECT_FALSE(p.tone_tables);
  EXPECT_FALSE(p.film);
  EXPECT_FALSE(p.grade);  // mix 0
  auto cs = adjust::pick_disc(f.comp, Space::Srgb, Mode::Rgb, p, 3, 3, 0);
  ASSERT_EQ(cs.size(), 1u);
  const RgbaF32& c = f.comp.pixel_at(3, 3);
  float Y = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
  for (float v : cs[0]) EXPECT_NEAR(v, Y, 1e-6f);  // saturation -100: grey
  // Gray documents lose the grade and the white balance.
  Adjustments g;
  g.temperature = 50;
  g.grade.saturation = 0.4f;
  Adjustments adapted = adjust::adapt_to_document(g, Mode::Gray, false);
  EXPECT_EQ(adapted.temperature, 0.0f);
  EXPECT_EQ(adapted.grade, Grade{});
  Adjustments shows;
  shows.film.stock = FilmStock::Portra400;
  EXPECT_FALSE(adjust::adapt_to_document(shows, Mode::Rgb, true).film.stock);
}

TEST(AdjustComposite, PickRadius) {
  EXPECT_EQ(adjust::pick_radius(1.0f), 3u);
  EXPECT_EQ(adjust::pick_radius(0.1f), 24u);
  EXPECT_EQ(adjust::pick_radius(0.0f), 24u);
  EXPECT_EQ(adjust::pick_radius(6.0f), 1u);
  EXPECT_EQ(adjust::pick_radius(100.0f), 1u);
}

}  // namespace
