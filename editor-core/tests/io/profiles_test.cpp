// Embedded profiles: recognised spaces, conversion into the smallest enclosing space, gray tone tables.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "io/image_open.h"
#include "io/profiles.h"
#include "support/icc_bytes.h"
#include "support/io_fixture.h"

using namespace io_test;

namespace {

// An RGB matrix-shaper profile of the given primaries (xy) with a gamma 2.2 curve, as bytes.
std::vector<uint8_t> rgb_profile(double rx, double ry, double gx, double gy, double bx, double by) {
  cmsCIExyYTRIPLE prim = {{rx, ry, 1}, {gx, gy, 1}, {bx, by, 1}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
  // One curve fills all three channel slots, so it is freed once. The profile keeps its own copy,
  // which lets the curve go before the profile is turned into bytes.
  cmsToneCurve* curves[3] = {g, g, g};
  cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &prim, curves);
  cmsFreeToneCurve(g);
  return icc_test::profile_bytes(p);
}

using icc_test::gray_profile_bytes;

RasterRgba16 flat(Rgba16 v) { return RasterRgba16::filled_rgba16(3, 3, v); }

}  // namespace

TEST(Profiles, RgbProfilesAreRecognisedConvertedOrIgnored) {
  RasterRgba16 px = flat(Rgba16{30000, 20000, 10000, 65535});
  for (Space s : {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3}) {
    auto r = io::adopt_rgb_profile(px, color::icc_profile_bytes(s));
    ASSERT_TRUE(std::holds_alternative<io::RgbProfileRecognised>(r));
    EXPECT_EQ(std::get<io::RgbProfileRecognised>(r).space, s);
  }
  struct Case {
    std::vector<uint8_t> profile;
    Space target;
  };
  // The green primary decides most here: y = 0.58 stays under sRGB's 0.60, 0.68 passes it but not
  // Adobe RGB's 0.71, and 0.84 passes both.
  const std::vector<Case> cases = {
      {rgb_profile(0.60, 0.33, 0.31, 0.58, 0.16, 0.08), Space::Srgb},      // inside sRGB
      {rgb_profile(0.63, 0.33, 0.23, 0.68, 0.155, 0.065), Space::AdobeRgb},  // greener than sRGB
      {rgb_profile(0.72, 0.28, 0.15, 0.84, 0.13, 0.04), Space::ProPhoto},  // wider than Adobe RGB
  };
  for (const Case& c : cases) {
    auto r = io::adopt_rgb_profile(px, c.profile);
    ASSERT_TRUE(std::holds_alternative<io::RgbProfileConverted>(r));
    EXPECT_EQ(std::get<io::RgbProfileConverted>(r).space, c.target);
    EXPECT_NE(std::get<io::RgbProfileConverted>(r).pixels.pixel_at(1, 1), px.pixel_at(1, 1));
  }
  // A profile of the wrong kind and three bytes that are no profile both give the ignored result,
  // not an error.
  EXPECT_TRUE(std::holds_alternative<io::RgbProfileIgnored>(io::adopt_rgb_profile(px, gray_profile_bytes(1.0))));
  EXPECT_TRUE(std::holds_alternative<io::RgbProfileIgnored>(io::adopt_rgb_profile(px, std::vector<uint8_t>{1, 2, 3})));
}

TEST(Profiles, GrayTables) {
  // 563/256 is 2.19921875, the gamma of Adobe RGB. A gray profile with that curve yields no table,
  // and neither does an RGB profile.
  EXPECT_FALSE(io::gray_profile_table(gray_profile_bytes(563.0 / 256.0)).has_value());
  EXPECT_FALSE(io::gray_profile_table(rgb_profile(0.64, 0.33, 0.3, 0.6, 0.15, 0.06)).has_value());
  auto t = io::gray_profile_table(gray_profile_bytes(1.0));
  ASSERT_TRUE(t.has_value());
  // Entry 512 of 1025 stands for an input of 0.5. Linear light of one half is about 0.73 once
  // encoded.
  EXPECT_NEAR((*t)[512], 0.73f, 0.01f);
  RasterRgba16 r = flat(Rgba16{32768, 32768, 32768, 1000});
  RasterRgba16 before = r;
  io::apply_gray_table(r, *t);
  // 32768 is about half of 65535, so it lands near 47840. Alpha must keep its 1000, since the
  // table is for the colour channels.
  EXPECT_NEAR(r.pixel_at(0, 0).r, 0.73 * 65535, 700);
  EXPECT_EQ(r.pixel_at(0, 0).a, 1000);
  // The copy shared its tiles with r, so changing the pixels must give r a buffer of its own, or
  // the copy would change too.
  EXPECT_FALSE(r.tiles[0].same_buffer(before.tiles[0]));
  // A table that changes nothing keeps every tile shared.
  io::GrayTable identity;
  for (int i = 0; i < 1025; ++i) identity[i] = float(i) / 1024.0f;
  RasterRgba16 z = flat(Rgba16{0, 0, 0, 65535});
  RasterRgba16 z0 = z;
  io::apply_gray_table(z, identity);
  EXPECT_TRUE(z.tiles[0].same_buffer(z0.tiles[0]));
}

TEST(Profiles, EmbeddedInFiles) {
  TempDir d;
  io_test::write_bytes(d / "wide.icc", rgb_profile(0.72, 0.28, 0.15, 0.84, 0.13, 0.04));
  // The plain colour carries no profile yet, so convert attaches this one without changing the
  // pixel values.
  ASSERT_EQ(run("convert -size 4x4 xc:'rgb(200,100,50)' -profile " + q(d / "wide.icc") + " " + q(d / "w.png")), 0);
  auto w = io::open_image_file(d / "w.png");
  ASSERT_TRUE(w.ok()) << w.error().message;
  EXPECT_EQ(w->space, Space::ProPhoto);
  io_test::write_bytes(d / "adobe.icc", color::icc_profile_bytes(Space::AdobeRgb));
  ASSERT_EQ(run("convert -size 4x4 xc:'rgb(200,100,50)' -profile " + q(d / "adobe.icc") + " " + q(d / "a.jpg")), 0);
  auto a = io::open_image_file(d / "a.jpg");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->space, Space::AdobeRgb);
  ASSERT_EQ(run("convert -size 4x4 xc:'rgb(200,100,50)' -profile " + q(d / "adobe.icc") + " " + q(d / "a.tif")), 0);
  auto at = io::open_image_file(d / "a.tif");
  ASSERT_TRUE(at.ok());
  EXPECT_EQ(at->space, Space::AdobeRgb);
  io_test::write_bytes(d / "lin.icc", gray_profile_bytes(1.0));
  ASSERT_EQ(run("convert -size 4x4 xc:'rgb(128,128,128)' -colorspace Gray -profile " + q(d / "lin.icc") + " " +
                q(d / "g.png")),
            0);
  auto g = io::open_image_file(d / "g.png");
  ASSERT_TRUE(g.ok());
  EXPECT_TRUE(g->gray);
  // A gray of 128 widened to 16 bits is 32896. Passing 40000 therefore shows that the linear
  // profile's table was applied, which brings it to about 48000.
  EXPECT_GT(g->pixels.pixel_at(1, 1).r, 40000);
}
