// Space and profile conversion of whole rasters, and display rows of rasters.
#include <gtest/gtest.h>

#include <cmath>

#include <lcms2.h>

#include "color/color.h"
#include "raster/job.h"

using namespace color;

namespace {

RasterRgbaF32 swatches() {
  // Four tiles across: a saturated ProPhoto green, a grey, a red, and transparent pixels with odd alpha.
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(1000, 300, {0.1f, 0.8f, 0.1f, 1.0f});
  r.pixel_mut(300, 10) = {0.5f, 0.5f, 0.5f, 0.25f};
  r.pixel_mut(600, 10) = {0.9f, 0.2f, 0.1f, 1.5f};
  r.pixel_mut(900, 10) = {0.3f, 0.6f, 0.9f, 0.0f};
  return r;
}

bool tiles_shared_with(const RasterRgbaF32& a, const RasterRgbaF32& b) {
  for (size_t i = 0; i < a.tiles.size(); ++i)
    if (a.tiles[i].identity() != b.tiles[i].identity()) return false;
  return true;
}

}  // namespace

TEST(ColorRaster, SameSpaceSharesEveryTile) {
  RasterRgbaF32 src = swatches();
  for (bool relative : {false, true}) {
    RasterRgbaF32 out = image_between_spaces(src, Space::AdobeRgb, Space::AdobeRgb, relative).value();
    EXPECT_TRUE(tiles_shared_with(out, src));
  }
  RasterRgba16 s16 = to_rgba16(src);
  RasterRgba16 o16 = convert_space_tiles(s16, Space::Srgb, Space::Srgb, false).value();
  for (size_t i = 0; i < s16.tiles.size(); ++i) EXPECT_EQ(o16.tiles[i].identity(), s16.tiles[i].identity());
}

TEST(ColorRaster, SpaceFromIndexNamesOnlyTheFourSpaces) {
  EXPECT_EQ(space_from_index(0), Space::Srgb);
  EXPECT_EQ(space_from_index(1), Space::AdobeRgb);
  EXPECT_EQ(space_from_index(2), Space::ProPhoto);
  EXPECT_EQ(space_from_index(3), Space::DisplayP3);
  for (unsigned bad : {4u, 7u, 255u, 256u}) EXPECT_FALSE(space_from_index(bad).has_value()) << bad;
}

// A conversion that cannot be made reports it instead of handing back an unchanged copy; an unknown space
// (once read as sRGB) is such a conversion, at either end and on both depths, both intents.
TEST(ColorRaster, UnknownSpaceIsReportedNotCopied) {
  const RasterRgbaF32 src = swatches();
  const RasterRgba16 s16 = to_rgba16(src);
  const Space odd = static_cast<Space>(7);
  const std::pair<Space, Space> cases[] = {{odd, Space::Srgb}, {Space::AdobeRgb, odd}, {odd, odd}};
  for (auto [from, to] : cases) {
    for (bool relative : {false, true}) {
      Result<RasterRgbaF32> f = image_between_spaces(src, from, to, relative);
      ASSERT_FALSE(f.ok()) << relative;
      EXPECT_EQ(f.error().kind, FileErrorKind::Unsupported);
      EXPECT_NE(f.error().message.find("unknown colour space 7"), std::string::npos) << f.error().message;
      Result<RasterRgba16> h = convert_space_tiles(s16, from, to, relative);
      ASSERT_FALSE(h.ok()) << relative;
      EXPECT_EQ(h.error().kind, FileErrorKind::Unsupported);
    }
    EXPECT_FALSE(image_between_spaces_icc(s16, from, to).ok());
  }
}

TEST(ColorRaster, SharedTileConvertedOnceAndSharedInTheResult) {
  RasterRgba16 flat = RasterRgba16::filled_rgba16(700, 600, {1000, 50000, 3000, 65535});
  for (bool relative : {false, true}) {
    RasterRgba16 out = convert_space_tiles(flat, Space::ProPhoto, Space::Srgb, relative).value();
    ASSERT_EQ(out.tiles.size(), 9u);
    for (const auto& t : out.tiles) EXPECT_EQ(t.identity(), out.tiles[0].identity());
    EXPECT_NE(out.tiles[0].identity(), flat.tiles[0].identity());
    EXPECT_NE(out.pixel_at(0, 0), flat.pixel_at(0, 0));
  }
}

TEST(ColorRaster, PerceptualFitsAndRelativeClips) {
  RasterRgbaF32 src = swatches();
  RasterRgbaF32 per = image_between_spaces(src, Space::ProPhoto, Space::Srgb, false).value();
  RasterRgbaF32 rel = image_between_spaces(src, Space::ProPhoto, Space::Srgb, true).value();
  SpaceConversion conv = SpaceConversion::create(Space::ProPhoto, Space::Srgb);
  const uint64_t xs[] = {0, 300, 600, 900};
  for (uint64_t x : xs) {
    RgbaF32 s = src.pixel_at(x, 10);
    // Perceptual: the per-pixel rule, bit for bit.
    Vec4 e = convert_pixel_between_spaces(conv, {s.r, s.g, s.b, s.a});
    RgbaF32 p = per.pixel_at(x, 10);
    EXPECT_EQ(p, (RgbaF32{e[0], e[1], e[2], e[3]})) << x;
    // Relative: the colorimetric match clipped per channel (lcms2's colorants agree to about 1e-3).
    Vec3 lin = mul(conv.matrix, Vec3{std::pow(s.r, 1.8f), std::pow(s.g, 1.8f), std::pow(s.b, 1.8f)});
    RgbaF32 r = rel.pixel_at(x, 10);
    for (int c = 0; c < 3; ++c) {
      float expect = std::fmin(1.0f, std::fmax(0.0f, srgb_encode(lin[c])));
      EXPECT_NEAR(r[c], expect, 2e-3f) << x << " " << c;
    }
    // Alpha is never touched, 1.5 and 0 included.
    EXPECT_EQ(p.a, s.a);
    EXPECT_EQ(r.a, s.a);
  }
  // The saturated green: clipped to 0 in red and blue by the relative intent, fitted smoothly by the perceptual.
  RgbaF32 g_rel = rel.pixel_at(0, 0), g_per = per.pixel_at(0, 0);
  EXPECT_EQ(g_rel.r, 0.0f);
  EXPECT_EQ(g_rel.b, 0.0f);
  EXPECT_GT(g_per.r, 0.0f);
  EXPECT_GT(g_per.b, 0.0f);
  EXPECT_GT(g_per.g, g_per.r);
}

TEST(ColorRaster, SixteenBitAlphaAndRoundTrip) {
  RasterRgba16 src = RasterRgba16::filled_rgba16(300, 20, {30000, 20000, 10000, 65535});
  src.pixel_mut(1, 1) = {30000, 20000, 10000, 0};
  src.pixel_mut(2, 1) = {30000, 20000, 10000, 1};
  src.pixel_mut(299, 1) = {65535, 0, 0, 40000};
  for (bool relative : {false, true}) {
    RasterRgba16 out = convert_space_tiles(src, Space::Srgb, Space::DisplayP3, relative).value();
    EXPECT_EQ(out.pixel_at(1, 1).a, 0);
    EXPECT_EQ(out.pixel_at(2, 1).a, 1);
    EXPECT_EQ(out.pixel_at(0, 0).a, 65535);
    EXPECT_EQ(out.pixel_at(299, 1).a, 40000);
    RasterRgba16 back = convert_space_tiles(out, Space::DisplayP3, Space::Srgb, relative).value();
    // Pure red sits near the edge of both spaces, where the perceptual fit pulls colours in: only the relative
    // round trip keeps it.
    for (uint64_t x : {0u, 299u}) {
      if (!relative && x == 299) continue;
      Rgba16 a = src.pixel_at(x, 1), b = back.pixel_at(x, 1);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], relative ? 80 : 8) << x << " " << c;
    }
  }
  // The ICC form is the relative intent.
  RasterRgba16 icc = image_between_spaces_icc(src, Space::Srgb, Space::AdobeRgb).value();
  EXPECT_EQ(icc.pixel_at(5, 5), convert_space_tiles(src, Space::Srgb, Space::AdobeRgb, true).value().pixel_at(5, 5));
}

TEST(ColorRaster, EmbeddedProfiles) {
  RasterRgba16 src = RasterRgba16::filled_rgba16(10, 10, {40000, 30000, 20000, 50000});
  // A profile made elsewhere with Adobe's primaries and curve converts like the built-in one.
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.19921875);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE prim = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  IccProfile adobe(cmsCreateRGBProfile(&d65, &prim, curves));
  cmsFreeToneCurve(g);
  IccProfile srgb = built_in_profile(Space::Srgb);
  std::optional<RasterRgba16> out = convert_icc_tiles(src, adobe.get(), srgb.get());
  ASSERT_TRUE(out.has_value());
  Rgba16 a = out->pixel_at(3, 3), b = convert_space_tiles(src, Space::AdobeRgb, Space::Srgb, true).value().pixel_at(3, 3);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 70);
  EXPECT_EQ(a.a, 50000);
  // No RGBA transform into a Gray profile: none.
  cmsToneCurve* g22 = cmsBuildGamma(nullptr, 2.2);
  IccProfile gray(cmsCreateGrayProfile(cmsD50_xyY(), g22));
  cmsFreeToneCurve(g22);
  EXPECT_FALSE(convert_icc_tiles(src, srgb.get(), gray.get()).has_value());
}

TEST(ColorRaster, CancelledJobKeepsSourceTiles) {
  RasterRgbaF32 src = swatches();
  auto job = Job::create();
  job->cancel();
  for (bool relative : {false, true}) {
    RasterRgbaF32 out =
        job::run(job, false, [&] { return image_between_spaces(src, Space::ProPhoto, Space::Srgb, relative).value(); });
    EXPECT_TRUE(tiles_shared_with(out, src));
  }
}

TEST(ColorRaster, DisplayRows) {
  RasterRgba16 img = RasterRgba16::filled_rgba16(300, 3, {32768, 32768, 32768, 65535});
  img.pixel_mut(299, 2) = {0, 65535, 0, 32768};
  std::vector<uint8_t> bytes = display_rgb_rows_rgba8(img, Space::Srgb, true);
  ASSERT_EQ(bytes.size(), 300u * 3 * 4);
  // Pixel (1, 0) has matrix entry 8: the upper level of 0.5.
  EXPECT_EQ(bytes[4], 128);
  EXPECT_EQ(bytes[0], 127);
  const uint8_t* last = &bytes[(2 * 300 + 299) * 4];
  EXPECT_EQ(last[1], 255);
  EXPECT_EQ(last[3], 128);
  // Each row is the row rule on the raster's pixels.
  DisplayContext ctx = DisplayContext::create(Space::ProPhoto, true);
  std::vector<uint8_t> pp = display_rgb_rows_rgba8(img, Space::ProPhoto, true);
  std::vector<Rgba16> row(300);
  std::vector<uint8_t> expect(300 * 4);
  for (uint64_t y = 0; y < 3; ++y) {
    img.read_row(y, row.data());
    display_row_rgba8(ctx, row.data(), 300, y, expect.data());
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), pp.begin() + y * 300 * 4));
  }
  EXPECT_TRUE(display_rgb_rows_rgba8(RasterRgbaF32::filled_rgba_f32(0, 5, {}), Space::Srgb, false).empty());
}
