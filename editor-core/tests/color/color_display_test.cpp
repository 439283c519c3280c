// Display tables and the dithered 8-bit display step of one pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "color/color.h"

using namespace color;

namespace {

// Checks the step from a document colour to dithered 8-bit sRGB for the screen. The first tests
// pin the tables, the 16-bit step, the 4 x 4 dither and the gamut warning for single pixels with
// known answers. The later ones take display_pixel_rgba8 as the rule and require the row and
// whole-raster versions to give the same bytes for 16-bit and float pixels. The dither depends on
// x and y, so two results can be compared only at the same position. Random inputs use fixed seeds
// and repeat from run to run.
struct Px {
  uint8_t r, g, b, a;
};

// Shows one pixel; the position defaults to (0, 0), where the dither offset is smallest.
Px show(const DisplayContext& ctx, Vec4 c, uint64_t x = 0, uint64_t y = 0) {
  uint8_t o[4];
  display_pixel_rgba8(ctx, c, x, y, o);
  return {o[0], o[1], o[2], o[3]};
}

}  // namespace

TEST(ColorDisplay, Tables) {
  const auto& enc = srgb8_encode_table();
  ASSERT_EQ(enc.size(), 65536u);
  EXPECT_EQ(enc[0], 0.0f);
  EXPECT_EQ(enc[65535], srgb_encode(1.0f) * 255.0f);
  // The float encode of 1.0 falls just short of 1, so the last entry is just short of 255. White
  // still shows as 255 because the smallest dither offset, 0.03125, lifts it over before the
  // fraction is cut off.
  EXPECT_LT(enc[65535], 255.0f);
  EXPECT_NEAR(enc[65535], 254.99998f, 1e-4f);
  EXPECT_EQ(enc[30000], srgb_encode(30000.0f / 65535.0f) * 255.0f);

  const auto& dec = srgb8_decode_table();
  ASSERT_EQ(dec.size(), 256u);
  EXPECT_EQ(dec[0], 0.0f);
  // 10 / 255 = 0.039 is still on the linear segment of the sRGB curve, so the entry is a plain
  // division.
  EXPECT_EQ(dec[10], (10.0f / 255.0f) / 12.92f);
  EXPECT_NEAR(dec[255], 1.0f, 1e-6f);

  for (Space s : {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3}) {
    const DisplayTable& t = display_table(s);
    ASSERT_EQ(t.decode.size(), 65536u);
    EXPECT_EQ(t.decode[65535], 1.0f);
    EXPECT_EQ(t.decode[0], 0.0f);
    // The matrix and the gamut fit are kept with the decode table, so they must be those of the
    // same space.
    EXPECT_EQ(t.to_srgb, space_to_space_matrix(s, Space::Srgb));
    EXPECT_EQ(t.fit.reach, GamutFit::create(s, Space::Srgb).reach);
    // The table is built once for a space and handed out by reference.
    EXPECT_EQ(&t, &display_table(s));
  }
  // Powers in double from f32 operands, rounded once.
  float x = 40000.0f / 65535.0f;
  // Exact equality on purpose: taking the power in float could change the last bit, and the
  // display bytes are compared bit for bit further down.
  EXPECT_EQ(display_table(Space::AdobeRgb).decode[40000],
            static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(2.19921875f))));
  EXPECT_EQ(display_table(Space::ProPhoto).decode[40000],
            static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(1.8f))));
  EXPECT_EQ(display_table(Space::DisplayP3).decode[40000],
            static_cast<float>(std::pow(static_cast<double>((x + 0.055f) / 1.055f), static_cast<double>(2.4f))));
  EXPECT_EQ(display_table(Space::Srgb).decode[1000], (1000.0f / 65535.0f) / 12.92f);
}

TEST(ColorDisplay, StepAndDither) {
  EXPECT_EQ(step16(0.0f), 0);
  EXPECT_EQ(step16(1.0f), 65535);
  EXPECT_EQ(step16(2.0f), 65535);
  EXPECT_EQ(step16(-1.0f), 0);
  // NaN must become a valid index, since the step is used to look up the tables.
  EXPECT_EQ(step16(std::nanf("")), 0);
  EXPECT_EQ(step16(0.5f), 32768);  // 32767.5 + 0.5
  // A 16-bit sample read as v / 65535 steps back to v (the 16-bit display rows index the tables by v).
  for (uint32_t v = 0; v < 65536; ++v) ASSERT_EQ(step16(unorm16(static_cast<uint16_t>(v))), v);
  // The offset is (m + 0.5) / 16 for the matrix value m of the position. m = 0 gives 0.03125, m =
  // 9 at (3, 2) gives 9.5 / 16, and m = 15 gives 0.96875. It stays below 1, so an exact level is
  // never pushed up to the next one.
  EXPECT_EQ(dither_offset(0, 0), 0.03125f);
  EXPECT_EQ(dither_offset(3, 2), 9.5f / 16.0f);
  EXPECT_EQ(dither_offset(0, 3), 0.96875f);
  EXPECT_EQ(dither_offset(5, 6), dither_offset(1, 2));  // period 4
}

TEST(ColorDisplay, FlatHalfShowsBothLevelsEvenly) {
  DisplayContext ctx = DisplayContext::create(Space::Srgb, false);
  // The dither matrix written out again, indexed [y][x], so that a change of pattern in the code
  // is noticed.
  static const int M[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  int n127 = 0, n128 = 0;
  // A block that starts at multiples of four but not at the origin, so the pattern has to repeat.
  for (uint64_t y = 4; y < 8; ++y)
    for (uint64_t x = 8; x < 12; ++x) {
      Px p = show(ctx, {0.5f, 0.5f, 0.5f, 1.0f}, x, y);
      // Half is about level 127.5. With m = 7 the offset is 0.469 and the sum 127.97 is cut to
      // 127; with m = 8 it is 0.531 and 128.03 gives 128.
      EXPECT_EQ(p.r, M[y & 3][x & 3] < 8 ? 127 : 128);
      EXPECT_EQ(p.g, p.r);
      EXPECT_EQ(p.a, 255);
      (p.r == 127 ? n127 : n128)++;
    }
  EXPECT_EQ(n127, 8);
  EXPECT_EQ(n128, 8);
}

TEST(ColorDisplay, EndsAndAlpha) {
  for (Space s : {Space::Srgb, Space::ProPhoto, Space::AdobeRgb, Space::DisplayP3}) {
    // The gamut warning is on, so this also shows that black and white are not taken for
    // out-of-gamut colours in any of the spaces.
    DisplayContext ctx = DisplayContext::create(s, true);
    for (uint64_t y = 0; y < 4; ++y)
      for (uint64_t x = 0; x < 4; ++x) {
        Px z = show(ctx, {0, 0, 0, 1}, x, y);
        Px w = show(ctx, {1, 1, 1, 1}, x, y);
        // Black must stay 0 even under the largest offset: 0 + 0.96875 is cut to 0.
        EXPECT_EQ(z.r + z.g + z.b, 0);
        EXPECT_EQ(w.r, 255);
        EXPECT_EQ(w.g, 255);
        EXPECT_EQ(w.b, 255);
      }
  }
  DisplayContext srgb = DisplayContext::create(Space::Srgb, false);
  Px hot = show(srgb, {1.3f, -0.2f, 0.0f, 0.5f});
  EXPECT_EQ(hot.r, 255);
  EXPECT_EQ(hot.g, 0);
  // Alpha is rounded and not dithered. 0.5 * 255 = 127.5 gives 128, whereas the offset at (0, 0)
  // would have left it at 127.
  EXPECT_EQ(hot.a, 128);
  EXPECT_EQ(show(srgb, {0, 0, 0, 1.7f}).a, 255);
  EXPECT_EQ(show(srgb, {0, 0, 0, -1.0f}).a, 0);
}

TEST(ColorDisplay, GamutWarningOnlyWhenConverting) {
  // An sRGB document never shows the warning grey.
  DisplayContext srgb = DisplayContext::create(Space::Srgb, true);
  Px red = show(srgb, {1, 0, 0, 1});
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.g, 0);

  const Vec4 green = {0.1f, 0.9f, 0.1f, 1.0f};  // ProPhoto green far outside sRGB
  // A warned pixel is flat 128 grey with no dither, and its alpha is kept.
  Px warned = show(DisplayContext::create(Space::ProPhoto, true), green, 1, 2);
  EXPECT_EQ(warned.r, 128);
  EXPECT_EQ(warned.g, 128);
  EXPECT_EQ(warned.b, 128);
  EXPECT_EQ(warned.a, 255);
  // With the warning off the same colour is fitted into sRGB, and green must remain its strongest
  // channel.
  Px fitted = show(DisplayContext::create(Space::ProPhoto, false), green, 1, 2);
  EXPECT_GT(fitted.g, 150);
  EXPECT_LT(fitted.r, fitted.g);
  EXPECT_LT(fitted.b, fitted.g);
  // A fully transparent pixel is never greyed.
  Px clear = show(DisplayContext::create(Space::ProPhoto, true), {0.1f, 0.9f, 0.1f, 0.0f}, 1, 2);
  EXPECT_EQ(clear.a, 0);
  // The colour under zero alpha is still the fitted one. The positions are equal, so the dither is
  // too and the bytes can be compared directly.
  EXPECT_EQ(clear.r, fitted.r);
  EXPECT_EQ(clear.g, fitted.g);
  // A colour inside sRGB is not warned.
  Px grey = show(DisplayContext::create(Space::ProPhoto, true), {0.5f, 0.5f, 0.5f, 1.0f});
  // Document grey 0.5 shows at about 146 in sRGB, so it cannot be confused with the warning's 128.
  EXPECT_NE(grey.r, 128);
}

TEST(ColorDisplay, ConvertedGreyAveragesToItsValue) {
  // A ProPhoto grey of 0.5 is sRGB grey encode(0.5^1.8); the dither over a 4x4 block averages to it.
  DisplayContext ctx = DisplayContext::create(Space::ProPhoto, false);
  // 0.5^1.8 = 0.287, which encodes to about 0.572, or level 145.9.
  double expect = srgb_encode(std::pow(0.5f, 1.8f)) * 255.0;
  double sum = 0;
  for (uint64_t y = 0; y < 4; ++y)
    for (uint64_t x = 0; x < 4; ++x) {
      Px p = show(ctx, {0.5f, 0.5f, 0.5f, 1.0f}, x, y);
      // Dithering may pick only the two levels around the exact value, here 145 and 146.
      EXPECT_TRUE(p.r == static_cast<int>(expect) || p.r == static_cast<int>(expect) + 1);
      EXPECT_EQ(p.r, p.g);
      EXPECT_EQ(p.r, p.b);
      sum += p.r;
    }
  // Sixteen offsets resolve the fraction of a level to a sixteenth, which sets the tolerance; the
  // 0.01 covers float rounding.
  EXPECT_NEAR(sum / 16.0, expect, 1.0 / 16.0 + 0.01);
}

TEST(ColorDisplay, OklchToSrgb) {
  for (float h : {0.0f, 90.0f, 275.0f}) {
    // With no chroma the hue must not matter.
    Vec3 w = oklch_to_srgb(1.0f, 0.0f, h);
    for (float v : w) EXPECT_NEAR(v, 1.0f, 1e-4f);
    Vec3 k = oklch_to_srgb(0.0f, 0.0f, h);
    for (float v : k) EXPECT_EQ(v, 0.0f);
  }
  // Out of gamut: clipped per channel, not fitted.
  Vec3 hot = oklch_to_srgb(0.7f, 0.4f, 30.0f);
  // Compared with the encode of 1.0 and not with 1.0 itself, because the float encode falls
  // slightly short of 1.
  EXPECT_EQ(hot[0], srgb_encode(1.0f));
  EXPECT_EQ(hot[2], 0.0f);
  // Oklab of sRGB orange-ish (L 0.7, C 0.1, h 60) lands inside and back.
  Vec3 c = oklch_to_srgb(0.7f, 0.1f, 60.0f);
  const OklabSpace& o = oklab_space_data(Space::Srgb);
  // Goes back through linear sRGB to Oklab, where lightness is the first value and chroma the
  // length of the other two.
  Vec3 lab = oklab_from_linear(o, {srgb_decode(c[0]), srgb_decode(c[1]), srgb_decode(c[2])});
  EXPECT_NEAR(lab[0], 0.7f, 2e-3f);
  EXPECT_NEAR(std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]), 0.1f, 2e-3f);
}

TEST(ColorDisplay, RowsEqualThePixelRule) {
  std::mt19937 rng(3);
  // Reaches below 0 and above 1, so the rows have to clamp as the pixel rule does.
  std::uniform_real_distribution<float> u(-0.2f, 1.3f);
  const uint64_t n = 700;
  std::vector<RgbaF32> row(n);
  std::vector<Rgba16> row16(n);
  for (uint64_t x = 0; x < n; ++x) {
    // Every fifth pixel is fully transparent, which takes the branch where the warning is skipped.
    row[x] = {u(rng), u(rng), u(rng), x % 5 == 0 ? 0.0f : u(rng)};
    row16[x] = {quantize16(row[x].r), quantize16(row[x].g), quantize16(row[x].b), quantize16(row[x].a)};
  }
  for (Space s : {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3})
    for (bool warn : {false, true}) {
      DisplayContext ctx = DisplayContext::create(s, warn);
      std::vector<uint8_t> a(n * 4), b(n * 4);
      // Rows 0 and 5 use different rows of the dither matrix, so a row function that ignored y
      // would fail.
      for (uint64_t y : {0u, 5u}) {
        display_row_rgba8(ctx, row.data(), n, y, a.data());
        display_row_rgba8(ctx, row16.data(), n, y, b.data());
        for (uint64_t x = 0; x < n; ++x) {
          uint8_t one[4], one16[4];
          display_pixel_rgba8(ctx, {row[x].r, row[x].g, row[x].b, row[x].a}, x, y, one);
          // The rule works on floats, so 16-bit pixels are widened first. The 16-bit rows may
          // index their tables directly and must still give the same bytes.
          display_pixel_rgba8(ctx, {unorm16(row16[x].r), unorm16(row16[x].g), unorm16(row16[x].b), unorm16(row16[x].a)},
                              x, y, one16);
          for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(a[x * 4 + c], one[c]) << int(s) << " " << x;
            ASSERT_EQ(b[x * 4 + c], one16[c]) << int(s) << " " << x;
          }
        }
      }
    }
}

// Rows of a large random sample of 16-bit and f32 pixels, in and out of gamut and with unusual values, against
// the pixel rule.
TEST(ColorDisplay, RowsEqualThePixelRuleOnALargeSample) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<uint32_t> u16(0, 65535);
  std::uniform_real_distribution<float> u(-0.5f, 2.0f);
  // One lane in sixteen, on average, takes one of these instead of an ordinary value, so NaN and
  // infinity also turn up beside normal lanes.
  const float odd[4] = {std::numeric_limits<float>::quiet_NaN(), -1.0f, 3.0f, std::numeric_limits<float>::infinity()};
  const uint64_t n = 1000, rows = 500;
  std::vector<Rgba16> row16(n);
  std::vector<RgbaF32> row(n);
  std::vector<uint8_t> a(n * 4), b(n * 4);
  // These two spaces need a conversion to sRGB, so the fit and the warning take part. Each pixel
  // type gets 2 x 2 x 500 x 1000 = 2 million pixels.
  for (Space s : {Space::ProPhoto, Space::DisplayP3})
    for (bool warn : {false, true}) {
      const DisplayContext ctx = DisplayContext::create(s, warn);
      for (uint64_t y = 0; y < rows; ++y) {
        for (uint64_t x = 0; x < n; ++x) {
          auto v16 = [&] { return static_cast<uint16_t>(u16(rng)); };
          row16[x] = {v16(), v16(), v16(), x % 7 == 0 ? uint16_t{0} : v16()};
          auto vf = [&] { return u16(rng) % 16 == 0 ? odd[u16(rng) % 4] : u(rng); };
          row[x] = {vf(), vf(), vf(), vf()};
        }
        display_row_rgba8(ctx, row16.data(), n, y, a.data());
        display_row_rgba8(ctx, row.data(), n, y, b.data());
        for (uint64_t x = 0; x < n; ++x) {
          uint8_t one[4], onef[4];
          const Rgba16& p = row16[x];
          display_pixel_rgba8(ctx, {unorm16(p.r), unorm16(p.g), unorm16(p.b), unorm16(p.a)}, x, y, one);
          display_pixel_rgba8(ctx, {row[x].r, row[x].g, row[x].b, row[x].a}, x, y, onef);
          for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(a[x * 4 + c], one[c]) << int(s) << " " << x << " " << y;
            ASSERT_EQ(b[x * 4 + c], onef[c]) << int(s) << " " << x << " " << y;
          }
        }
      }
    }
}

// Whole rasters (several tiles, the last ones partial) of awkward colours through the tile path, against the pixel
// rule: every combination of extreme and middle 16-bit values, greys and their one-step neighbours, and colours on
// and next to the sRGB gamut's boundary, where the fit's probe decides between neighbouring steps.
TEST(ColorDisplay, RastersOfAwkwardColoursEqualThePixelRule) {
  std::vector<Rgba16> px;
  const uint16_t ends[] = {0, 1, 2, 100, 32767, 32768, 65000, 65533, 65534, 65535};
  for (uint16_t r : ends)
    for (uint16_t g : ends)
      for (uint16_t b : ends) px.push_back({r, g, b, 65535});
  // Steps of 37 give 1772 greys across the range, each followed by a twin whose green is one step
  // higher and so is barely off neutral.
  for (uint32_t v = 0; v < 65536; v += 37) {
    const auto g = static_cast<uint16_t>(v);
    px.push_back({g, g, g, 65535});
    px.push_back({g, static_cast<uint16_t>(std::min(65535u, v + 1)), g, 65535});
  }
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> which(0, 5), step(-3, 3);
  // An sRGB colour with one channel at 0 or 1 lies on the gamut's surface; in the document's space and 16 bits
  // it lands a step or so either side of it.
  auto boundary = [&](Space s) {
    Vec3 c = {unit(rng), unit(rng), unit(rng)};
    const int w = which(rng);
    // Six choices cover the six faces of the gamut cube. 0..2 set red, green or blue to 0, and
    // 3..5 set them to 1; 4, for example, sets green to 1.
    c[w % 3] = w < 3 ? 0.0f : 1.0f;
    const Vec3 e = srgb_to_space(c, s);
    Rgba16 p{};
    for (int ch = 0; ch < 3; ++ch) {
      // The offset of up to three 16-bit steps puts the colour just inside or just outside the
      // surface.
      const int v = quantize16(e[ch]) + step(rng);
      (&p.r)[ch] = static_cast<uint16_t>(std::clamp(v, 0, 65535));
    }
    // About one in three is transparent, so colours near the boundary are tested with the warning
    // both applied and skipped.
    p.a = static_cast<uint16_t>(rng() % 3 == 0 ? 0 : 65535);
    return p;
  };
  // The 4544 colours so far do not depend on the space and stay for all four. The resize below
  // drops the boundary colours of the previous space before new ones are added.
  const size_t fixed = px.size();
  // Besides plain overshoot: huge values, a number too small for a normal float, and negative
  // zero.
  const float odd[] = {-0.5f, 1.5f, 1e30f, -1e30f, 1e-40f, -0.0f};
  for (Space s : {Space::ProPhoto, Space::AdobeRgb, Space::DisplayP3, Space::Srgb}) {
    px.resize(fixed);
    while (px.size() < 40000) px.push_back(boundary(s));
    // Rounds up to whole rows: 40000 colours give 58 rows of 700, and the last 600 pixels wrap
    // round to the start of the list through the modulo.
    const uint64_t w = 700, h = (px.size() + w - 1) / w;
    const RasterRgba16 img16 =
        from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) { return px[(y * w + x) % px.size()]; });
    // The f32 raster holds the same colours with a few beyond 0..1 mixed in.
    const RasterRgbaF32 imgf = from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
      const Rgba16& p = px[(y * w + x) % px.size()];
      RgbaF32 q{unorm16(p.r), unorm16(p.g), unorm16(p.b), unorm16(p.a)};
      if ((x * 7 + y) % 23 == 0) q.g = odd[(x + y) % 6];
      return q;
    });
    for (bool warn : {false, true}) {
      const DisplayContext ctx = DisplayContext::create(s, warn);
      // This call takes the space and the flag and no context; ctx above serves only the pixel
      // rule it is compared with.
      const std::vector<uint8_t> got16 = display_rgb_rows_rgba8(img16, s, warn);
      const std::vector<uint8_t> gotf = display_rgb_rows_rgba8(imgf, s, warn);
      // Four bytes a pixel with no padding at the row ends, which the index (y * w + x) * 4 relies
      // on.
      ASSERT_EQ(got16.size(), w * h * 4);
      ASSERT_EQ(gotf.size(), w * h * 4);
      for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
          uint8_t one16[4], onef[4];
          const Rgba16 p = img16.pixel_at(x, y);
          const RgbaF32 q = imgf.pixel_at(x, y);
          display_pixel_rgba8(ctx, {unorm16(p.r), unorm16(p.g), unorm16(p.b), unorm16(p.a)}, x, y, one16);
          display_pixel_rgba8(ctx, {q.r, q.g, q.b, q.a}, x, y, onef);
          for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(got16[(y * w + x) * 4 + c], one16[c]) << static_cast<int>(s) << " " << x << " " << y;
            ASSERT_EQ(gotf[(y * w + x) * 4 + c], onef[c]) << static_cast<int>(s) << " " << x << " " << y;
          }
        }
    }
  }
}
