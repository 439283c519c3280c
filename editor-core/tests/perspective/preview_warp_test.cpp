// The live preview warp of the display image.
#include <gtest/gtest.h>

#include <cmath>

#include "perspective/preview_warp.h"

namespace {

using perspective::warp_preview_rgba8;

std::vector<uint8_t> image(uint64_t w, uint64_t h) {
  std::vector<uint8_t> v(w * h * 4);
  for (uint64_t i = 0; i < w * h; ++i) {
    v[i * 4] = uint8_t(i * 7), v[i * 4 + 1] = uint8_t(i * 13), v[i * 4 + 2] = uint8_t(i);
    v[i * 4 + 3] = i % 5 == 0 ? 0 : 255;
  }
  return v;
}

TEST(PreviewWarp, IdentityEdgesAndPointsBehindTheCamera) {
  const std::vector<uint8_t> src = image(20, 10);
  const std::vector<uint8_t> same = warp_preview_rgba8(src, 20, 10, IDENTITY_HOMOGRAPHY);
  for (uint64_t i = 0; i < 200; ++i)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(same[i * 4 + c], i % 5 == 0 ? 0 : src[i * 4 + c]) << i;

  // An opaque red image moved half a pixel right and a quarter down: alpha fades at the border, the colour
  // stays red (a transparent neighbour lends no colour).
  std::vector<uint8_t> red(8 * 8 * 4);
  for (size_t i = 0; i < 64; ++i) red[i * 4] = 255, red[i * 4 + 3] = 255;
  const Homography shift{1, 0, -0.5, 0, 1, -0.25, 0, 0, 1};
  const std::vector<uint8_t> moved = warp_preview_rgba8(red, 8, 8, shift);
  EXPECT_EQ(moved[0 * 4 + 3], 96) << "(0, 0): 255 * 0.5 * 0.75";
  EXPECT_EQ(moved[(1 * 8 + 0) * 4 + 3], 128) << "(0, 1): 127.5 rounds away from zero";
  EXPECT_EQ(moved[(0 * 8 + 3) * 4 + 3], 191) << "the top row fades to 0.75";
  EXPECT_EQ(moved[0 * 4 + 0], 255);
  EXPECT_EQ(moved[0 * 4 + 1], 0);
  // An interpolated alpha of 0.5 (out of 255) or less is not drawn.
  std::vector<uint8_t> faint(8 * 8 * 4, 0);
  for (size_t i = 0; i < 64; ++i) faint[i * 4 + 1] = 200, faint[i * 4 + 3] = 1;
  const std::vector<uint8_t> f = warp_preview_rgba8(faint, 8, 8, Homography{1, 0, -0.5, 0, 1, 0, 0, 0, 1});
  EXPECT_EQ(f[(3 * 8 + 0) * 4 + 3], 0);
  EXPECT_EQ(f[(3 * 8 + 0) * 4 + 1], 0);
  EXPECT_EQ(f[(3 * 8 + 1) * 4 + 3], 1);
  EXPECT_EQ(f[(3 * 8 + 1) * 4 + 1], 200);

  // den = 5 - X: from column 5 on the points lie behind the camera.
  const std::vector<uint8_t> behind = warp_preview_rgba8(red, 8, 8, Homography{5, 0, 0, 0, 5, 0, -1, 0, 5});
  EXPECT_EQ(behind[(0 * 8 + 6) * 4 + 3], 0);
  EXPECT_EQ(behind[(0 * 8 + 0) * 4 + 3], 255);
  // Huge and NaN matrices leave everything transparent instead of failing.
  for (const Homography& m : {Homography{1e300, 0, 0, 0, 1, 0, 0, 0, 1}, Homography{std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1}}) {
    const std::vector<uint8_t> r = warp_preview_rgba8(red, 8, 8, m);
    for (uint8_t b : r) ASSERT_EQ(b, 0);
  }
}

}  // namespace
