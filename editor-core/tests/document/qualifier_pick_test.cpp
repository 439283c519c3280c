// The colours a qualifier pick takes: the square around the point, the layers below an adjustment layer (or up
// to any other active layer), transparent pixels left out, nothing outside the document.
#include <gtest/gtest.h>

#include <cmath>

#include "document/qualifier_pick.h"

namespace {

struct FakeComposite {
  size_t end = 99;
  PixelRect region{};
  std::optional<RasterRgbaF32> operator()(const Document& d, size_t e, PixelRect r) {
    end = e;
    region = r;
    // Red everywhere, one transparent pixel at (200, 150).
    RasterRgbaF32 out = RasterRgbaF32::filled_rgba_f32(d.width, d.height, RgbaF32{0.8f, 0.1f, 0.1f, 1.0f});
    out.pixel_mut(200, 150) = RgbaF32{0, 0, 0, 0};
    return out;
  }
};

TEST(QualifierPick, SamplesTheSquareBelowTheLayer) {
  EXPECT_EQ(adjust::qualifier_pick_radius(400, 300), 1u);
  EXPECT_EQ(adjust::qualifier_pick_radius(1000, 10), 3u);
  EXPECT_EQ(adjust::qualifier_pick_radius(6000, 4000), 4u);
  EXPECT_EQ(adjust::qualifier_pick_radius(10, 10), 1u);

  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(400, 300, Rgba16{0, 0, 0, 65535}), "photo");
  FakeComposite fake;
  auto composite = [&](const Document& doc, size_t e, PixelRect r) { return fake(doc, e, r); };
  // A pixel layer active: the composite up to and including it; the 3 x 3 square less the transparent pixel.
  std::vector<LchSample> s = adjust::qualifier_samples(d, 200.5f, 150.5f, composite);
  EXPECT_EQ(fake.end, 1u);
  EXPECT_EQ(fake.region, (PixelRect{199, 149, 202, 152}));
  ASSERT_EQ(s.size(), 8u);
  // A strong red: chroma well above the hue threshold, hue near 30 degrees.
  EXPECT_GT(s[0].c, 0.1f);
  EXPECT_NEAR(s[0].h, 25, 15);
  // An adjustment layer active: the layers below it only, through its settings with a neutral grade (a grade
  // that would swing every hue changes nothing here).
  d.add_adjustment_layer("Grade");
  d.active_layer()->adjustments()->grade.saturation = -1;
  const std::vector<LchSample> below = adjust::qualifier_samples(d, 200.5f, 150.5f, composite);
  EXPECT_EQ(fake.end, 1u);
  ASSERT_EQ(below.size(), 8u);
  EXPECT_NEAR(below[0].c, s[0].c, 1e-4f);
  // At the edge the square is cut; outside the document, or at a NaN point, nothing is sampled.
  EXPECT_EQ(adjust::qualifier_samples(d, 0.2f, 0.2f, composite).size(), 4u);
  EXPECT_TRUE(adjust::qualifier_samples(d, -3, 5, composite).empty());
  EXPECT_TRUE(adjust::qualifier_samples(d, NAN, 5, composite).empty());
  auto failing = [](const Document&, size_t, PixelRect) { return std::optional<RasterRgbaF32>{}; };
  EXPECT_TRUE(adjust::qualifier_samples(d, 10, 10, failing).empty());
}

}  // namespace
