// The film scan's CPU development: the vignetting gain, the clipping levels, the target's encoding, and whole
// frames, bands and tiles giving the same pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "develop/scan_develop.h"

namespace {

using Rgb3 = std::array<float, 3>;

TEST(ScanDevelop, PixelStep) {
  scan::Frame f{400, 300, {0.5f, 1.0f, 2.0f}, 0.0f, Space::Srgb};
  const auto m = scan::target_matrix(Space::Srgb);
  // At the clipping levels: white, 65535 in all three channels; above them: the same.
  for (Rgb3 v : {Rgb3{0.5f, 1.0f, 2.0f}, Rgb3{3, 3, 9}}) {
    const auto c = scan::scan_pixel(v, 10, 20, f, m);
    for (float x : c) EXPECT_EQ(scan::to_u16(x), 65535);
  }
  // Vignetting 0: the same value gives the same colour at the centre and in the corner.
  const Rgb3 grey{0.1f, 0.2f, 0.4f};
  EXPECT_EQ(scan::scan_pixel(grey, 200, 150, f, m), scan::scan_pixel(grey, 0, 0, f, m));
  // Strong negative vignetting: the corner's gain stops at 0.05 (sRGB's curve is linear down there).
  f.vignette = -3.0f;
  f.clip = {1, 1, 1};
  const auto corner = scan::scan_pixel({0.01f, 0.01f, 0.01f}, 0, 0, f, m);
  EXPECT_NEAR(corner[0], 12.92f * 0.05f * 0.01f, 1e-6f);
  // A clipping level of 0 does not divide by zero.
  f.vignette = 0;
  f.clip = {0, 1, 1};
  const auto z = scan::scan_pixel({0.5f, 0.5f, 0.5f}, 0, 0, f, m);
  EXPECT_TRUE(std::isfinite(z[0]));
  EXPECT_EQ(scan::to_u16(z[0]), 65535);
  // A pure gamma space: 0.25 through 1 / 1.8 (ProPhoto from sRGB keeps a grey grey).
  scan::Frame pro{10, 10, {1, 1, 1}, 0, Space::ProPhoto};
  const auto g = scan::scan_pixel({0.25f, 0.25f, 0.25f}, 0, 0, pro, scan::target_matrix(Space::ProPhoto));
  EXPECT_NEAR(g[1], std::pow(0.25f, 1 / 1.8f), 2e-4f);
  EXPECT_EQ(scan::to_u16(std::nanf("")), 0);
  EXPECT_EQ(scan::to_u16(0.5f), 32768);
}

TEST(ScanDevelop, WholeFrameBandsAndTilesAgree) {
  const uint64_t W = 300, H = 280;
  scan::Frame f{W, H, {0.9f, 1.1f, 1.3f}, -0.6f, Space::AdobeRgb};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(0.0f, 1.4f);
  std::vector<Rgb3> rows(W * H);
  for (auto& p : rows) p = {d(rng), d(rng), d(rng)};
  RasterRgba16 whole = RasterRgba16::filled_rgba16(W, H, Rgba16{0, 0, 0, 65535});
  scan::scan_rows_to_tiles(whole, rows, 0, f);
  // Bands of 100 rows, crossing tile rows.
  RasterRgba16 banded = RasterRgba16::filled_rgba16(W, H, Rgba16{0, 0, 0, 65535});
  for (uint64_t y0 = 0; y0 < H; y0 += 100) {
    const uint64_t n = std::min<uint64_t>(100, H - y0);
    scan::scan_rows_to_tiles(banded, std::span<const Rgb3>(rows).subspan(y0 * W, n * W), y0, f);
  }
  // One tile of 70 x 40 at (200, 230).
  const uint64_t tx = 200, ty = 230, tw = 70, th = 40;
  std::vector<Rgb3> tile;
  for (uint64_t y = 0; y < th; ++y)
    for (uint64_t x = 0; x < tw; ++x) tile.push_back(rows[(ty + y) * W + tx + x]);
  const auto tiled = scan::scan_tile(tile, tw, tx, ty, f);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      const Rgba16 a = whole.pixel_at(x, y), b = banded.pixel_at(x, y);
      ASSERT_EQ(a.pack(), b.pack()) << x << "," << y;
      ASSERT_EQ(a.a, 65535);
      if (x >= tx && x < tx + tw && y >= ty && y < ty + th) {
        const auto& c = tiled[(y - ty) * tw + x - tx];
        ASSERT_EQ(a.r, scan::to_u16(c[0]));
        ASSERT_EQ(a.b, scan::to_u16(c[2]));
      }
    }
  // The vignetting made the corner darker than the centre for the same light.
  const auto m = scan::target_matrix(f.space);
  EXPECT_LT(scan::scan_pixel({0.3f, 0.3f, 0.3f}, 0, 0, f, m)[1], scan::scan_pixel({0.3f, 0.3f, 0.3f}, 150, 140, f, m)[1]);
}

}  // namespace
