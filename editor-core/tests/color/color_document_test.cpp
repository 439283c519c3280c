// Display of documents of every mode, picked colours, and pixels entering and leaving a document.
#include <gtest/gtest.h>

#include <cmath>

#include "color/cmyk.h"
#include "color/color.h"
#include "color/mode_convert.h"
#include "color/mode_display.h"
#include "color/pixels.h"

using namespace color;

namespace {

bool near3(const Vec3& a, const Vec3& b, float tol) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a[i] - b[i]) <= tol)) return false;
  return true;
}

}  // namespace

TEST(ColorDocument, DisplayOfEveryMode) {
  RasterRgbaF32 src = RasterRgbaF32::filled_rgba_f32(300, 4, {0.4f, 0.6f, 0.3f, 1.0f});
  src.pixel_mut(299, 3) = {1.3f, -0.2f, 0.5f, 0.5f};
  for (Mode m : {Mode::Rgb, Mode::Gray, Mode::Lab})
    for (Space s : {Space::Srgb, Space::ProPhoto}) {
      std::vector<uint8_t> got = mode::display_rgba8_with(src, nullptr, m, s, true);
      std::vector<uint8_t> expect = display_rgb_rows_rgba8(mode::image_to_rgb(src, m, s), s, true);
      EXPECT_EQ(got, expect) << int(m) << " " << int(s);
    }
  // Gray shows neutral bytes; an out-of-range value in an sRGB document clamps.
  std::vector<uint8_t> gray = mode::display_rgba8_with(src, nullptr, Mode::Gray, Space::Srgb, false);
  EXPECT_EQ(gray[0], gray[1]);
  EXPECT_EQ(gray[1], gray[2]);
  std::vector<uint8_t> rgb = mode::display_rgba8_with(src, nullptr, Mode::Rgb, Space::Srgb, false);
  const uint8_t* last = &rgb[(3 * 300 + 299) * 4];
  EXPECT_EQ(last[0], 255);
  EXPECT_EQ(last[1], 0);
  EXPECT_EQ(last[3], 128);
  // CMYK goes through the profile, with and without a K composite.
  RasterRgbaF32 k = RasterRgbaF32::filled_rgba_f32(300, 4, {0.2f, 0.2f, 0.2f, 1.0f});
  const RasterRgbaF32* ks[] = {nullptr, &k};
  for (const RasterRgbaF32* kp : ks) {
    std::vector<uint8_t> c = mode::display_rgba8_with(src, kp, Mode::Cmyk, Space::AdobeRgb, false);
    EXPECT_EQ(c, display_rgb_rows_rgba8(cmyk::image_to_rgb(src, kp, Space::AdobeRgb), Space::AdobeRgb, false));
  }
  EXPECT_TRUE(mode::display_rgba8_with(RasterRgbaF32::filled_rgba_f32(0, 3, {}), nullptr, Mode::Lab, Space::Srgb, true).empty());
}

TEST(ColorDocument, SingleColours) {
  const Vec3 c = {0.3f, 0.5f, 0.7f};
  // sRGB RGB: the colour itself, clamped.
  EXPECT_EQ(mode::document_to_display({1.2f, 0.5f, -0.1f}, std::nullopt, Mode::Rgb, Space::Srgb), (Vec3{1.0f, 0.5f, 0.0f}));
  // Another space: through XYZ, no fit; a ProPhoto grey stays grey.
  Vec3 grey = mode::document_to_display({0.5f, 0.5f, 0.5f}, std::nullopt, Mode::Rgb, Space::ProPhoto);
  EXPECT_NEAR(grey[0], srgb_encode(std::pow(0.5f, 1.8f)), 1e-3f);
  EXPECT_NEAR(grey[0], grey[2], 1e-4f);
  // No K value means no black ink.
  EXPECT_EQ(mode::document_to_display(c, std::nullopt, Mode::Cmyk, Space::Srgb), mode::document_to_display(c, 1.0f, Mode::Cmyk, Space::Srgb));
  EXPECT_NE(mode::document_to_display(c, 0.3f, Mode::Cmyk, Space::Srgb), mode::document_to_display(c, 1.0f, Mode::Cmyk, Space::Srgb));

  // Picked colours: into the space, then the mode's encoding; CMYK through the profile.
  EXPECT_EQ(mode::picked_to_document(c, Mode::Rgb, Space::AdobeRgb), srgb_to_space(c, Space::AdobeRgb));
  EXPECT_EQ(mode::picked_to_document(c, Mode::Lab, Space::DisplayP3), mode::from_rgb(srgb_to_space(c, Space::DisplayP3), Mode::Lab, Space::DisplayP3));
  std::array<float, 4> ink = cmyk::from_rgb_color(srgb_to_space(c, Space::ProPhoto), Space::ProPhoto);
  EXPECT_EQ(mode::picked_to_document(c, Mode::Cmyk, Space::ProPhoto), (Vec3{ink[0], ink[1], ink[2]}));
  EXPECT_EQ(mode::color_to_k_light(c, Space::ProPhoto), ink[3]);
  // A picked colour shown again comes back close to itself.
  for (Mode m : {Mode::Rgb, Mode::Gray, Mode::Lab}) {
    Vec3 stored = mode::picked_to_document(c, m, Space::AdobeRgb);
    Vec3 shown = mode::document_to_display(stored, std::nullopt, m, Space::AdobeRgb);
    if (m == Mode::Gray) {
      EXPECT_NEAR(shown[0], shown[1], 1e-4f);
    } else {
      EXPECT_TRUE(near3(shown, c, 2e-3f)) << int(m);
    }
  }
  Vec3 cm = mode::document_to_display(mode::picked_to_document(c, Mode::Cmyk, Space::Srgb), mode::color_to_k_light(c, Space::Srgb),
                                Mode::Cmyk, Space::Srgb);
  EXPECT_TRUE(near3(cm, c, 0.03f));
}

TEST(ColorDocument, PixelsForDocument) {
  RasterRgbaF32 src = RasterRgbaF32::filled_rgba_f32(200, 100, {0.2f, 0.4f, 0.6f, 1.0f});
  auto rgb = pixels_for_document(src, 7, 200, 100, Space::Srgb, Mode::Rgb, std::string("Layer"));
  EXPECT_EQ(rgb.pixels.pixel_at(10, 10), (Rgba16{quantize16(0.2f), quantize16(0.4f), quantize16(0.6f), 65535}));
  EXPECT_FALSE(rgb.k_plane.has_value());
  EXPECT_EQ(rgb.name, "Layer");
  EXPECT_EQ(rgb.pass, 7);
  EXPECT_EQ(rgb.mode, Mode::Rgb);

  auto gray = pixels_for_document(to_rgba16(src), 0, 400, 400, Space::Srgb, Mode::Gray, std::string("g"));
  Rgba16 g = gray.pixels.pixel_at(200, 200);
  EXPECT_EQ(g.r, g.g);
  EXPECT_EQ(g.g, g.b);
  EXPECT_EQ(gray.pixels.pixel_at(0, 0), (Rgba16{}));

  // CMYK: pixels and K plane fitted alike, transparent outside the picture.
  auto c = pixels_for_document(src, 0, 100, 100, Space::Srgb, Mode::Cmyk, std::string("c"));
  ASSERT_TRUE(c.k_plane.has_value());
  EXPECT_EQ(c.pixels.width, 100u);
  EXPECT_EQ(c.k_plane->height, 100u);
  EXPECT_EQ(c.k_plane->pixel_at(50, 10), (Rgba16{}));  // 100 x 50 picture at y 25
  EXPECT_EQ(c.pixels.pixel_at(50, 10), (Rgba16{}));
  EXPECT_EQ(c.k_plane->pixel_at(50, 50).a, 65535);
  EXPECT_NE(c.pixels.pixel_at(50, 50), (Rgba16{}));
}

TEST(ColorDocument, PixelsForCopy) {
  RasterRgba16 layer = RasterRgba16::filled_rgba16(300, 300, {40000, 20000, 10000, 65535});
  RasterU16 sel = RasterU16::new_constant_plane(300, 300, 65535);
  sel.pixel_mut(120, 110) = 32768;
  std::vector<uint8_t> b = pixels_for_copy(layer, nullptr, Mode::Rgb, Space::Srgb, {100, 100, 150, 120}, &sel);
  ASSERT_EQ(b.size(), 50u * 20 * 4);
  EXPECT_EQ(b[0], byte_from_u16(40000));
  EXPECT_EQ(b[3], 255);
  EXPECT_EQ(b[(10 * 50 + 20) * 4 + 3], 128);
  EXPECT_TRUE(pixels_for_copy(layer, nullptr, Mode::Rgb, Space::Srgb, {5, 5, 5, 9}, nullptr).empty());

  // A ProPhoto layer is converted to sRGB (relative intent).
  std::vector<uint8_t> pp = pixels_for_copy(layer, nullptr, Mode::Rgb, Space::ProPhoto, {0, 0, 2, 2}, nullptr);
  RasterRgba16 conv = image_between_spaces_icc(layer, Space::ProPhoto, Space::Srgb).value();
  EXPECT_EQ(pp[0], byte_from_u16(conv.pixel_at(0, 0).r));

  // CMYK with a K plane goes through the profile; without one its light values are taken as RGB.
  RasterRgba16 k = RasterRgba16::filled_rgba16(300, 300, {30000, 30000, 30000, 65535});
  std::vector<uint8_t> with_k = pixels_for_copy(layer, &k, Mode::Cmyk, Space::Srgb, {0, 0, 4, 4}, nullptr);
  std::vector<uint8_t> without = pixels_for_copy(layer, nullptr, Mode::Cmyk, Space::Srgb, {0, 0, 4, 4}, nullptr);
  EXPECT_EQ(without[0], byte_from_u16(40000));
  std::array<float, 3> expect = cmyk::to_rgb_color({unorm16(40000), unorm16(20000), unorm16(10000)}, unorm16(30000), Space::Srgb);
  EXPECT_NEAR(with_k[0], expect[0] * 255.0f, 1.5f);
  EXPECT_NEAR(with_k[1], expect[1] * 255.0f, 1.5f);
  EXPECT_NE(with_k[0], without[0]);
}
