// Panorama detection pictures: sizes, block means with unequal blocks, the gamma plane, windows and bad photos.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "pano/mod/detection.h"
#include "raster/half_table.h"
#include "raster/job.h"

namespace {

// A photo whose pixel (x, y) is value(x, y) in all three channels.
template <class F>
merge::PanoPhoto photo_of(uint64_t w, uint64_t h, F value) {
  // Three interleaved half floats per pixel, so pixel (x, y) starts at (y * w + x) * 3. The last
  // field is the white level.
  merge::PanoPhoto p{std::vector<uint16_t>(w * h * 3), w, h, 1.0f};
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) p.pixels[(y * w + x) * 3 + c] = float_to_half(value(x, y));
  return p;
}

// Expected gamma values are pow(linear mean, kGamma): the blocks are averaged first and the curve
// is applied to the result.
constexpr float kGamma = 0.45454544f;

}  // namespace

TEST(PanoDetection, SizesKeepTheLongSideAtMost1600) {
  // The short side follows the long side's scale, rounded to nearest: 4000 * 1600 / 6000 = 1066.7
  // gives 1067, and 1601 / 2 = 800.5 gives 801. It never drops below 1 (1 x 20000), and photos
  // already within 1600 are not enlarged.
  struct Case {
    uint64_t w, h, dw, dh;
  } cases[] = {{1600, 1067, 1600, 1067}, {6000, 4000, 1600, 1067}, {1, 20000, 1, 1600},
               {20000, 1, 1600, 1},      {800, 600, 800, 600},      {3200, 1601, 1600, 801}};
  for (const Case& c : cases) {
    const auto [w, h] = pano::detection_size(c.w, c.h);
    EXPECT_EQ(w, c.dw) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.dh) << c.w << "x" << c.h;
  }
}

TEST(PanoDetection, UnequalBlocksAverageTheirPixels) {
  // 2400 x 3 becomes 1600 x 2: columns alternate one- and two-pixel blocks, rows are [0, 1) and [1, 3).
  const auto p = photo_of(2400, 3, [](uint64_t x, uint64_t y) { return float(x % 3) + (y == 0 ? 0.0f : 4.0f); });
  const auto pics = pano::detection_pictures(std::span(&p, 1));
  ASSERT_EQ(pics.size(), 1u);
  const auto& d = pics[0];
  ASSERT_EQ(d.width, 1600u);
  ASSERT_EQ(d.height, 2u);
  // Columns 1 and 2 hold 1 and 2, so their block means 1.5, while column 0 stands alone with 0.
  // Rows 1 and 2 both add 4. Equal channels make the luminance equal to the value itself.
  const float expected[2][4] = {{0, 1.5f, 0, 1.5f}, {4, 5.5f, 4, 5.5f}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_FLOAT_EQ(d.linear[y * 1600 + x], expected[y][x]) << x << "," << y;
      EXPECT_FLOAT_EQ(d.gamma[y * 1600 + x], std::pow(expected[y][x], kGamma)) << x << "," << y;
    }
  // The centre is half the size, 1600 / 2 and 2 / 2, not the middle pixel's index.
  const auto centre = pano::detection_centre(pics, 0);
  EXPECT_EQ(centre.x, 800.0);
  EXPECT_EQ(centre.y, 1.0);
}

TEST(PanoDetection, LuminanceWeighsGreenTwiceAndClampsNegativesAndNaN) {
  merge::PanoPhoto p{{float_to_half(1.0f), float_to_half(0.5f), float_to_half(0.25f),      // 0.5625
                      float_to_half(-1.0f), float_to_half(-1.0f), float_to_half(-1.0f),    // negative
                      float_to_half(NAN), float_to_half(0.5f), float_to_half(0.5f)},       // NaN
                     3, 1, 1.0f};
  const auto d = pano::detection_pictures(std::span(&p, 1))[0];
  ASSERT_EQ(d.width, 3u);
  // 0.25 * 1 + 0.5 * 0.5 + 0.25 * 0.25 = 0.5625.
  EXPECT_FLOAT_EQ(d.linear[0], 0.5625f);
  EXPECT_FLOAT_EQ(d.gamma[0], std::pow(0.5625f, kGamma));
  // The linear plane keeps negative and NaN values as they are; the gamma plane turns both into 0.
  EXPECT_FLOAT_EQ(d.linear[1], -1.0f);
  EXPECT_EQ(d.gamma[1], 0.0f);
  EXPECT_TRUE(std::isnan(d.linear[2]));
  EXPECT_EQ(d.gamma[2], 0.0f);
}

TEST(PanoDetection, PhotosWithoutPixelsGiveZeroPictures) {
  // No pixels at all, 10 values where 4 x 4 needs 48, and a height of zero.
  const merge::PanoPhoto photos[] = {{{}, 0, 0, 1.0f}, {std::vector<uint16_t>(10), 4, 4, 1.0f}, {{}, 5, 0, 1.0f}};
  const auto pics = pano::detection_pictures(photos);
  ASSERT_EQ(pics.size(), 3u);
  // An empty photo still yields a 1 x 1 picture, so pictures stay index for index with their
  // photos.
  EXPECT_EQ(pics[0].width * pics[0].height, 1u);
  EXPECT_EQ(pics[1].width, 4u);
  for (const auto& d : pics)
    for (float v : d.gamma) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(pano::window_luminance(photos[1], 0, 0, 4, 4, 2, 2), std::vector<float>(4, 0.0f));
}

TEST(PanoDetection, WindowsReduceTheirOwnRectangle) {
  // Multiples of 1/8 are exact in half floats, so the means below can be computed from the formula
  // instead of the stored pixels.
  const auto p = photo_of(100, 80, [](uint64_t x, uint64_t y) { return float((x + 2 * y) % 8) / 8.0f; });
  // Window (10, 20, 7 x 5) onto 3 x 2: columns [10,12) [12,14) [14,17), rows [20,22) [22,25).
  const auto w = pano::window_luminance(p, 10, 20, 7, 5, 3, 2);
  ASSERT_EQ(w.size(), 6u);
  auto mean = [](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
    float s = 0;
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) s += float((x + 2 * y) % 8) / 8.0f;
    return std::pow(s / float((x1 - x0) * (y1 - y0)), kGamma);
  };
  // The four values are 2, 3, 4 and 5 eighths, a mean of 0.4375 before the gamma.
  EXPECT_FLOAT_EQ(w[0], mean(10, 12, 20, 22));
  EXPECT_FLOAT_EQ(w[2], mean(14, 17, 20, 22));
  // Output is row by row, three to a row, so index 4 is the middle column of the second row.
  EXPECT_FLOAT_EQ(w[4], mean(12, 14, 22, 25));
  // A window reaching outside the photo reads nothing.
  EXPECT_EQ(pano::window_luminance(p, 95, 0, 10, 10, 2, 2), std::vector<float>(4, 0.0f));
}

TEST(PanoDetection, SameOnOneThreadAndMany) {
  // One photo is limited by its width (1600 x 1040) and the other by its height (576 x 1600). The
  // first also dips below zero, which exercises the clamp.
  const merge::PanoPhoto photos[] = {
      photo_of(2000, 1300, [](uint64_t x, uint64_t y) { return std::sin(float(x) * 0.37f) * std::cos(float(y) * 0.11f) + 0.3f; }),
      photo_of(900, 2500, [](uint64_t x, uint64_t y) { return float((x * 7 + y * 13) % 97) / 97.0f; })};
  std::vector<pano::DetectionImage> one, many;
  for (unsigned threads : {1u, 4u})
    job::run_on_named_pool("operation-", threads, [&] { (threads == 1 ? one : many) = pano::detection_pictures(photos); });
  ASSERT_EQ(one.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(one[i].gamma.size(), many[i].gamma.size());
    // Bytes are compared because float equality would let 0 and -0 pass as the same.
    EXPECT_EQ(std::memcmp(one[i].gamma.data(), many[i].gamma.data(), one[i].gamma.size() * 4), 0);
    EXPECT_EQ(std::memcmp(one[i].linear.data(), many[i].linear.data(), one[i].linear.size() * 4), 0);
  }
}
