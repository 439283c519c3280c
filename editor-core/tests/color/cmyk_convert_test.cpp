// Per-colour CMYK conversions, the GPU grid, and whole-raster conversions with their tile sharing.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "color/cmyk.h"
#include "color/mode.h"

namespace {

// Checks the CMYK conversions at three levels: single colours, the sampled 17-step grid, and whole
// rasters. The single-colour functions are held to print aims and round trips within tolerances,
// and the grid and rasters are then held to the single-colour results, in most places bit for bit.
// A colour error therefore shows in the CmykColor tests, while an indexing, tiling or routing
// error shows in the others. Ink lanes hold light rather than ink: 1 is bare paper and 0 is solid
// ink.
const Space ALL_SPACES[] = {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3};

// L* of an RGB colour of the space, for checks that speak in lightness.
float lightness(const std::array<float, 3>& rgb, Space s) {
  // The Lab mode stores L* as 0..1, hence the factor of 100 on the way out.
  const color::Vec3 lab = mode::from_rgb({rgb[0], rgb[1], rgb[2]}, Mode::Lab, s);
  return lab[0] * 100.0f;
}

// Gives the neutral colour of lightness L. a* and b* are stored as (value + 128) / 255, so zero is
// 128 / 255, about 0.502, and not 0.5.
std::array<float, 3> rgb_of_lab(float L, Space s) {
  const color::Vec3 c = mode::to_rgb({L / 100.0f, 128.0f / 255.0f, 128.0f / 255.0f}, Mode::Lab, s);
  return {c[0], c[1], c[2]};
}

// Red stays in 0.4..0.65, green in 0.4..0.6 and blue in 0.45..0.6, and alpha steps through 0,
// 0.25, 0.5, 0.75 and 1. The periods 97 and 89 do not divide the 256-pixel tile side, so
// neighbouring tiles differ and a swapped tile would show.
RgbaF32 f32_pixel(uint64_t x, uint64_t y) {
  // Moderate colours that the press can print, varying across tiles.
  const float u = float(x % 97) / 96.0f, v = float(y % 89) / 88.0f;
  return {0.4f + 0.25f * u, 0.4f + 0.2f * v, 0.45f + 0.15f * (1.0f - u), float((x + y) % 5) / 4.0f};
}

RasterRgbaF32 varied_f32(uint64_t w, uint64_t h) {
  return from_fn<RgbaF32>(w, h, RgbaF32{}, [](uint64_t x, uint64_t y) { return f32_pixel(x, y); });
}

}  // namespace

TEST(CmykColor, PaperAndSolidsThroughEverySpace) {
  for (Space s : ALL_SPACES) {
    // The three colour lanes come first and K is a separate argument; all ones means no ink at
    // all.
    const auto white = cmyk::to_rgb_color({1, 1, 1}, 1, s);
    for (float v : white) EXPECT_NEAR(v, 1.0f, 0.005f) << int(s);
    // All four inks solid: the darkest print, about L* 9, not RGB black.
    const auto darkest = cmyk::to_rgb_color({0, 0, 0}, 0, s);
    EXPECT_NEAR(lightness(darkest, s), 9.0f, 1.5f) << int(s);

    const auto paper = cmyk::from_rgb_color({1, 1, 1}, s);
    for (float v : paper) EXPECT_NEAR(v, 1.0f, 0.005f) << int(s);
  }
}

TEST(CmykColor, GreysSeparateWithBlackOnlyBelowL75) {
  for (Space s : ALL_SPACES) {
    for (float L : {95.0f, 85.0f, 77.0f}) {
      const auto light = cmyk::from_rgb_color(rgb_of_lab(L, s), s);
      // A K lane of 1 is no black ink, so these light greys are built from cyan, magenta and
      // yellow alone.
      EXPECT_NEAR(light[3], 1.0f, 1e-3f) << "L " << L << " space " << int(s);
    }
    const auto mid = cmyk::from_rgb_color(rgb_of_lab(50.0f, s), s);
    // The light left by the inks at L* 50. It is the complement of the neutral recipe the profile
    // test lists for node 16: 43.5 % cyan gives 1 - 0.435 = 0.565, and 20 % black gives 0.80.
    const float want[4] = {0.565f, 0.658f, 0.727f, 0.80f};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(mid[c], want[c], 0.02f) << "lane " << c << " space " << int(s);
  }
}

TEST(CmykColor, RoundTripsOfPrintableColours) {
  // Colours inside the press gamut, given in Lab so that they are printable in every space.
  const color::Vec3 labs[] = {{80, 0, 0}, {60, 20, 10}, {45, -20, -20}, {70, -10, 40},
                              {35, 10, -15}, {55, 30, 30}, {85, 5, 20}, {30, 0, 0}};
  for (Space s : ALL_SPACES)
    for (const auto& lab : labs) {
      // Encodes L*a*b* into the 0..1 lanes of the Lab mode. For {60, 20, 10} that is 0.6, 148 /
      // 255 = 0.580 and 138 / 255 = 0.541.
      const color::Vec3 enc = {lab[0] / 100.0f, (lab[1] + 128.0f) / 255.0f, (lab[2] + 128.0f) / 255.0f};
      const color::Vec3 c = mode::to_rgb(enc, Mode::Lab, s);
      const auto light = cmyk::from_rgb_color({c[0], c[1], c[2]}, s);
      const auto back = cmyk::to_rgb_color({light[0], light[1], light[2]}, light[3], s);
      // The way back goes through sampled tables in both directions, so the match is within a
      // tolerance and not exact.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c[i], 0.015f) << "space " << int(s) << " lane " << i;
    }
}

TEST(CmykColor, FirstUseFromManyThreadsBuildsOnePair) {
  std::vector<std::thread> threads;
  // Sized before the threads start, and thread i writes slot i alone, so the slots need no lock;
  // they are read after the joins.
  std::vector<const cmyk::CmykTransforms*> seen(8);
  std::atomic<int> ready{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      // Spins until all eight threads have arrived, so that their calls to transforms() overlap as
      // closely as possible. Without it the first thread could finish before the last one starts.
      while (ready.load() < 8) {
      }
      seen[i] = &cmyk::transforms(Space::DisplayP3);
      (void)cmyk::to_rgb_color({0.5f, 0.5f, 0.5f}, 1.0f, Space::DisplayP3);
    });
  for (auto& t : threads) t.join();
  // Compares addresses, not contents: a second pair built by a racing thread would have another
  // address even if it converted alike.
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_TRUE(seen[0]->rgb_to_cmyk && seen[0]->cmyk_to_rgb);
}

TEST(CmykColor, RunsRejectMismatchedSlices) {
  const auto& tr = cmyk::transforms(Space::Srgb);
  std::vector<float> rgb(6, 0.5f), ink(4, 0.0f);
  // Six floats are two RGB pixels and four floats are one CMYK pixel. The pixel counts differ, so
  // both directions must return false.
  EXPECT_FALSE(tr.run_rgb_to_cmyk(rgb, ink));
  EXPECT_FALSE(tr.run_cmyk_to_rgb(ink, rgb));
  // Values beyond 0..1 pass to the transform as they are; the result is still written.
  std::vector<float> over = {1.5f, -0.2f, 0.5f}, out(4, -1.0f);
  EXPECT_TRUE(tr.run_rgb_to_cmyk(over, out));
  for (float v : out) EXPECT_TRUE(std::isfinite(v));
}

TEST(CmykGpuGrid, LayoutMatchesPerColourConversion) {
  const auto& grid = cmyk::gpu_grid(Space::Srgb);
  // 17 nodes for each of four inks with three floats a node: 17^4 * 3 = 83521 * 3 = 250563.
  ASSERT_EQ(grid.size(), 250563u);
  // The same address on a second call shows that the grid is kept and not rebuilt.
  EXPECT_EQ(&grid, &cmyk::gpu_grid(Space::Srgb));
  auto node = [&](int c, int m, int y, int k) {
    // Cyan runs fastest and black slowest. Node (3, 9, 14, 2) is 3 + 17 * (9 + 17 * (14 + 17 * 2))
    // = 14028, so its red is float 42084. Code that looks the grid up must use the same order.
    const size_t p = size_t(c) + 17 * (m + 17 * (y + 17 * size_t(k)));
    return std::array<float, 3>{grid[3 * p], grid[3 * p + 1], grid[3 * p + 2]};
  };
  EXPECT_EQ(node(0, 0, 0, 0), cmyk::to_rgb_color({0, 0, 0}, 0, Space::Srgb));
  // Node i stands for light i / 16, so the last node is bare paper and node 0 is all inks solid.
  const auto white = node(16, 16, 16, 16);
  for (float v : white) EXPECT_NEAR(v, 1.0f, 0.005f);
  // The four indices differ within most of these nodes, so two swapped axes would land on another
  // colour. The comparison is exact because i / 16 has no rounding in a float.
  for (auto [c, m, y, k] : {std::array<int, 4>{3, 9, 14, 2}, {16, 0, 5, 11}, {8, 8, 8, 8}, {1, 15, 0, 16}})
    EXPECT_EQ(node(c, m, y, k), cmyk::to_rgb_color({c / 16.0f, m / 16.0f, y / 16.0f}, k / 16.0f, Space::Srgb));
}

TEST(CmykRaster, PixelsMatchThePerColourConversions) {
  // 300 x 270 crosses the 256-pixel tile edge both ways, which gives one full tile and three
  // partial ones.
  const RasterRgbaF32 rgb = varied_f32(300, 270);
  // One call yields two rasters of the source's size: the first holds the light of C, M and Y in
  // r, g and b, the second holds K.
  auto [colour, black] = cmyk::image_from_rgb_with_k(rgb, Space::AdobeRgb);
  const RasterRgbaF32 back = cmyk::image_to_rgb(colour, &black, Space::AdobeRgb);
  float worst = 0;
  // One pixel or more from each of the four tiles, with both outer corners among them.
  for (auto [x, y] : {std::pair<uint64_t, uint64_t>{0, 0}, {299, 269}, {257, 13}, {40, 260}, {128, 128}}) {
    const RgbaF32 in = rgb.pixel_at(x, y);
    const auto light = cmyk::from_rgb_color({in.r, in.g, in.b}, Space::AdobeRgb);
    const RgbaF32 c = colour.pixel_at(x, y), k = black.pixel_at(x, y);
    EXPECT_EQ((std::array<float, 4>{c.r, c.g, c.b, k.r}), light);
    // K is written to all three colour lanes, so its raster reads as a grey image.
    EXPECT_EQ(k.g, k.r);
    EXPECT_EQ(k.b, k.r);
    // Both rasters carry the source alpha unchanged. The way back must return it as well, whatever
    // the colour lanes do.
    EXPECT_EQ(c.a, in.a);
    EXPECT_EQ(k.a, in.a);
    const auto rgb_back = cmyk::to_rgb_color({c.r, c.g, c.b}, k.r, Space::AdobeRgb);
    const RgbaF32 out = back.pixel_at(x, y);
    EXPECT_EQ((std::array<float, 3>{out.r, out.g, out.b}), rgb_back);
    EXPECT_EQ(out.a, in.a);
    for (int i = 0; i < 3; ++i) worst = std::max(worst, std::fabs(out[i] - in[i]));
  }
  // The comparisons above are exact but only against the per-colour functions; this one bounds the
  // loss of the whole round trip against the source.
  EXPECT_LT(worst, 0.02f);
}

// 16-bit rasters take their own route through the transforms: it must give, bit for bit, what the float route
// gives for the same values quantised, for every space, over the whole 16-bit range and with or without K.
TEST(CmykRaster, Rgba16RouteEqualsTheFloatRouteQuantised) {
  const RasterRgba16 src = from_fn<Rgba16>(300, 260, Rgba16{}, [](uint64_t x, uint64_t y) {
    const uint64_t h = (x * 0x9E3779B97F4A7C15ull) ^ (y * 0xC2B2AE3D27D4EB4Full);
    auto lane = [&](int s) { return uint16_t(h >> s); };
    // The first four columns take red and green from the bits of x: (0, 0), (65535, 0), (0, 65535)
    // and (65535, 65535). Blue climbs by 251 a row and ends at 259 * 251 = 65009, which still fits
    // 16 bits. Hashed pixels alone would hardly ever hit these ends.
    if (x < 4) return Rgba16{uint16_t(x & 1 ? 65535 : 0), uint16_t(x & 2 ? 65535 : 0), uint16_t(y * 251), lane(48)};
    return Rgba16{lane(0), lane(16), lane(32), lane(48)};
  });
  for (Space s : ALL_SPACES) {
    auto [colour, black] = cmyk::image_from_rgb_with_k(src, s);
    auto [colour_f, black_f] = cmyk::image_from_rgb_with_k(to_rgba_f32(src), s);
    const RasterRgba16 back = cmyk::image_to_rgb(colour, &black, s);
    // The float route back starts from the 16-bit inks, not from colour_f. Both routes then get
    // the same quantised input, and a difference can come only from the route itself.
    const RasterRgbaF32 black_in_f = to_rgba_f32(black);
    const RasterRgba16 back_f = to_rgba16(cmyk::image_to_rgb(to_rgba_f32(colour), &black_in_f, s));
    // Without a K raster the conversion takes another path, so it is compared separately.
    const RasterRgba16 no_k = cmyk::image_to_rgb(colour, nullptr, s);
    const RasterRgba16 no_k_f = to_rgba16(cmyk::image_to_rgb(to_rgba_f32(colour), nullptr, s));
    const RasterRgba16 want_colour = to_rgba16(colour_f), want_black = to_rgba16(black_f);
    for (uint64_t y = 0; y < src.height; ++y)
      for (uint64_t x = 0; x < src.width; ++x) {
        // ASSERT stops at the first wrong pixel; EXPECT could print a failure for each of the
        // 78000 pixels of a space.
        ASSERT_EQ(colour.pixel_at(x, y), want_colour.pixel_at(x, y)) << x << "," << y << " space " << int(s);
        ASSERT_EQ(black.pixel_at(x, y), want_black.pixel_at(x, y)) << x << "," << y << " space " << int(s);
        ASSERT_EQ(back.pixel_at(x, y), back_f.pixel_at(x, y)) << x << "," << y << " space " << int(s);
        ASSERT_EQ(no_k.pixel_at(x, y), no_k_f.pixel_at(x, y)) << x << "," << y << " space " << int(s);
      }
  }
}

TEST(CmykRaster, PaperBlackAndAnIgnoredKRaster) {
  const RasterRgbaF32 paper = Raster<RgbaF32>::filled(300, 10, RgbaF32{1, 1, 1, 1});
  const RasterRgbaF32 white = cmyk::image_to_rgb(paper, nullptr, Space::Srgb);
  // Paper comes out white without a K raster, so a null pointer counts as no black and not as
  // solid black.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(white.pixel_at(5, 5)[i], 1.0f, 0.005f);

  const RasterRgbaF32 all_black = Raster<RgbaF32>::filled(300, 10, RgbaF32{0, 0, 0, 1});
  const RasterRgbaF32 dark = cmyk::image_to_rgb(paper, &all_black, Space::Srgb);
  const auto want = cmyk::to_rgb_color({1, 1, 1}, 0, Space::Srgb);
  // Pixel (299, 9) lies in the second tile, which is only 44 pixels wide, so partial tiles have to
  // pick up K too.
  EXPECT_EQ((std::array<float, 3>{dark.pixel_at(299, 9).r, dark.pixel_at(299, 9).g, dark.pixel_at(299, 9).b}), want);

  // A K raster one pixel wider does not count.
  const RasterRgbaF32 wide = Raster<RgbaF32>::filled(301, 10, RgbaF32{0, 0, 0, 1});
  const RasterRgbaF32 ignored = cmyk::image_to_rgb(paper, &wide, Space::Srgb);
  // The wide raster is solid black, so using any of it would darken this pixel. It must instead
  // equal the result for a null K.
  EXPECT_EQ(ignored.pixel_at(7, 3), white.pixel_at(7, 3));
}

TEST(CmykRaster, Rgba16AlphaComesBackExactlyAndLanesStayInRange) {
  // Both ends, the smallest step above zero and the middle. Alpha must not be rounded, or dropped
  // where a pixel is transparent.
  const uint16_t alphas[] = {0, 1, 32768, 65535};
  const RasterRgba16 src = from_fn<Rgba16>(4, 1, Rgba16{}, [&](uint64_t x, uint64_t) {
    return Rgba16{65535, uint16_t(20000 * x), 0, alphas[x]};
  });
  auto [colour, black] = cmyk::image_from_rgb_with_k(src, Space::ProPhoto);
  const RasterRgba16 back = cmyk::image_to_rgb(colour, &black, Space::ProPhoto);
  const RasterRgba16 no_k = cmyk::image_to_rgb(colour, nullptr, Space::ProPhoto);
  for (uint64_t x = 0; x < 4; ++x) {
    EXPECT_EQ(colour.pixel_at(x, 0).a, alphas[x]);
    EXPECT_EQ(black.pixel_at(x, 0).a, alphas[x]);
    EXPECT_EQ(back.pixel_at(x, 0).a, alphas[x]);
    EXPECT_EQ(no_k.pixel_at(x, 0).a, alphas[x]);
  }
}

TEST(CmykRaster, SharedTilesConvertOnceAndResultsShare) {
  // Twelve slots sharing one buffer.
  const RasterRgba16 shared = Raster<Rgba16>::filled_rgba16(1024, 700, Rgba16{30000, 40000, 50000, 65535});
  auto [c, k] = cmyk::image_from_rgb_with_k(shared, Space::Srgb);
  // With 256-pixel tiles, 1024 x 700 is four columns by three rows, the last row being partial.
  ASSERT_EQ(c.tile_count(), 12u);
  for (size_t i = 1; i < 12; ++i) {
    // Asks whether the tiles hold the same memory, not just equal pixels. Flat areas cost one tile
    // of memory after conversion only while this holds.
    EXPECT_TRUE(c.tiles[i].same_buffer(c.tiles[0]));
    EXPECT_TRUE(k.tiles[i].same_buffer(k.tiles[0]));
  }
  const RasterRgba16 back = cmyk::image_to_rgb(c, &k, Space::Srgb);
  for (size_t i = 1; i < 12; ++i) EXPECT_TRUE(back.tiles[i].same_buffer(back.tiles[0]));

  // Distinct buffers of one flat value come back sharing one buffer.
  RasterRgbaF32 distinct = Raster<RgbaF32>::filled(512, 256, RgbaF32{0.4f, 0.5f, 0.6f, 1.0f});
  distinct.tiles[1] = Tile<RgbaF32>::filled(RgbaF32{0.4f, 0.5f, 0.6f, 1.0f});
  // A precondition: if the two tiles already shared a buffer, the checks below would prove nothing
  // about equal values in separate buffers.
  ASSERT_FALSE(distinct.tiles[1].same_buffer(distinct.tiles[0]));
  auto [dc, dk] = cmyk::image_from_rgb_with_k(distinct, Space::Srgb);
  EXPECT_TRUE(dc.tiles[1].same_buffer(dc.tiles[0]));
  EXPECT_TRUE(dk.tiles[1].same_buffer(dk.tiles[0]));
}

TEST(CmykPlanes, LuminanceAndChannels) {
  const RasterRgbaF32 white = Raster<RgbaF32>::filled(10, 10, RgbaF32{1, 1, 1, 1});
  // Full white must reach the top 16-bit code exactly, with no rounding loss.
  EXPECT_EQ(cmyk::luminance_plane(white).pixel_at(3, 3), 65535);

  const RasterRgbaF32 comp = Raster<RgbaF32>::filled(10, 10, RgbaF32{0.2f, 0.4f, 0.6f, 0.5f});
  const RasterRgbaF32 klane = Raster<RgbaF32>::filled(10, 10, RgbaF32{0.8f, 0.8f, 0.8f, 1.0f});
  const RasterRgbaF32 klane_wide = Raster<RgbaF32>::filled(11, 10, RgbaF32{0.8f, 0.8f, 0.8f, 1.0f});
  EXPECT_EQ(cmyk::channel_plane(comp, nullptr, 0).pixel_at(1, 1), quantize16(0.2f * 0.5f));
  // A plane holds the lane times the composite's alpha: 0.4 * 0.5 = 0.2, which is code 13107.
  EXPECT_EQ(cmyk::channel_plane(comp, &klane, 1).pixel_at(1, 1), quantize16(0.4f * 0.5f));
  // Channel 3 is K. With no K raster it falls back to the blue lane, hence 0.6 here.
  EXPECT_EQ(cmyk::channel_plane(comp, nullptr, 3).pixel_at(1, 1), quantize16(0.6f * 0.5f));
  // The alpha is the composite's 0.5 and not the 1.0 stored in the K raster.
  EXPECT_EQ(cmyk::channel_plane(comp, &klane, 3).pixel_at(1, 1), quantize16(0.8f * 0.5f));
  // A K raster of another width is treated as absent, so this gives the same value as the null
  // case.
  EXPECT_EQ(cmyk::channel_plane(comp, &klane_wide, 3).pixel_at(1, 1), quantize16(0.6f * 0.5f));
}
