/*
 * Checks how LinearImage reads decoded pixels: at their own size, as rows, resampled, and with
 * dust patches laid over them. Integer samples are scaled while they are read, whereas float rows
 * can be borrowed from the decoder's buffer. Reads have to stay inside the samples that were
 * delivered, even when there are fewer than the dimensions promise.
 */
#include <gtest/gtest.h>

#include "develop/decoded_raw.h"

namespace {

// Pixel i holds (i, 2i, i + 7), so a wrong index or a swapped channel shows in the value. The
// stored count is separate from w * h to allow a short decode.
std::unique_ptr<DecodedRaw> u16_photo(uint64_t w, uint64_t h, float scale, size_t stored) {
  auto r = std::make_unique<DecodedRaw>();
  LinearPixelsU16 p;
  p.scale = scale;
  for (size_t i = 0; i < stored; ++i)
    p.pixels.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(2 * i), static_cast<uint16_t>(i + 7)});
  r->pixels = std::move(p);
  r->width = w;
  r->height = h;
  return r;
}

TEST(LinearImage, AreaFilterWeights) {
  // From 5 pixels to 2, one output covers 2.5 sources: 1, 1 and 0.5 divided by 2.5 give 0.4, 0.4
  // and 0.2. The second output starts at 2.5, so its half pixel comes first. When enlarging, an
  // output lies inside one source pixel and takes it whole.
  struct Case {
    uint64_t i, n_out, n_src, first;
    std::vector<float> w;
  } cases[] = {
      {0, 2, 5, 0, {0.4f, 0.4f, 0.2f}},
      {1, 2, 5, 2, {0.2f, 0.4f, 0.4f}},
      {1, 4, 2, 0, {1.0f}},
      {3, 4, 2, 1, {1.0f}},
      {0, 1, 1, 0, {1.0f}},
  };
  for (const Case& c : cases) {
    const AreaFilter f = area_filter(c.i, c.n_out, c.n_src);
    EXPECT_EQ(f.first, c.first);
    ASSERT_EQ(f.weights.size(), c.w.size());
    for (size_t k = 0; k < c.w.size(); ++k) EXPECT_NEAR(f.weights[k], c.w[k], 1e-6);
  }
}

TEST(LinearImage, OwnSizeGivesScaledSamplesWithPatches) {
  auto r = u16_photo(4, 3, 0.5f, 12);
  LinearImage v = LinearImage::of(*r, false);
  // Patches are pairs of pixel index and colour. The colour replaces the finished value, so the
  // scale of 0.5 does not touch it.
  std::vector<DustPatch> patches = {{5, {9, 9, 9}}, {8, {1, 2, 3}}};
  v.patches = patches;
  const auto px = v.at_size(4, 3);
  ASSERT_EQ(px.size(), 12u);
  EXPECT_EQ(px[0], (Rgb{0.0f, 0.0f, 3.5f}));
  EXPECT_EQ(px[6], (Rgb{3.0f, 6.0f, 6.5f}));
  EXPECT_EQ(px[5], (Rgb{9, 9, 9}));
  EXPECT_EQ(px[8], (Rgb{1, 2, 3}));
  // Rows 0..2 end at pixel 8: the patch at index 8 is not theirs.
  const auto rows = v.rows(0, 2);
  const auto p = rows.pixels();
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[5], (Rgb{9, 9, 9}));
  EXPECT_EQ(p[7], (Rgb{3.5f, 7.0f, 7.0f}));
}

TEST(LinearImage, F32RowsAreBorrowedWithoutPatches) {
  auto r = std::make_unique<DecodedRaw>();
  r->pixels = LinearPixelsF32{RgbPlane(20, Rgb{0.25f, 0.5f, 1.0f})};
  r->width = 5;
  r->height = 4;
  LinearImage v = LinearImage::of(*r, true);
  const auto rows = v.rows(1, 3);
  EXPECT_TRUE(rows.owned.empty());
  // Row 1 of a 5-pixel-wide image starts at pixel 5. Pointing at that address proves that nothing
  // was copied.
  EXPECT_EQ(rows.view.data(), std::get<LinearPixelsF32>(r->pixels).pixels.data() + 5);
  EXPECT_EQ(rows.view.size(), 10u);
}

TEST(LinearImage, ShortDecodeReadsZerosNeverPastTheBuffer) {
  // The decoder delivered 5 of 12 pixels: every read stays inside the five.
  auto r = u16_photo(4, 3, 1.0f, 5);
  LinearImage v = LinearImage::of(*r, false);
  const auto all = v.at_size(4, 3);
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[4], (Rgb{4, 8, 11}));
  for (size_t i = 5; i < 12; ++i) EXPECT_EQ(all[i], (Rgb{0, 0, 0}));
  // Only the size is checked, but the averaging still has to run across the rows that were not
  // delivered.
  const auto half = v.at_size(2, 2);
  EXPECT_EQ(half.size(), 4u);
  auto f = std::make_unique<DecodedRaw>();
  f->pixels = LinearPixelsF32{RgbPlane(3, Rgb{1, 1, 1})};
  f->width = 2;
  f->height = 2;
  // Three of four pixels exist, so the rows cannot be borrowed as they are and the last one is
  // filled with zeros.
  const auto rows = LinearImage::of(*f, false).rows_f32(0, 2);
  ASSERT_EQ(rows.pixels().size(), 4u);
  EXPECT_EQ(rows.pixels()[3], (Rgb{0, 0, 0}));
}

TEST(LinearImage, ResampleAveragesAreasAndClipsWindows) {
  auto r = std::make_unique<DecodedRaw>();
  std::vector<Rgb> px(16);
  for (size_t i = 0; i < 16; ++i) px[i] = {static_cast<float>(i), 1.0f, 0.0f};
  r->pixels = LinearPixelsF32{RgbPlane(px.begin(), px.end())};
  r->width = 4;
  r->height = 4;
  LinearImage v = LinearImage::of(*r, false);
  const auto q = v.at_size(2, 2);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_FLOAT_EQ(q[0][0], (0 + 1 + 4 + 5) / 4.0f);
  EXPECT_FLOAT_EQ(q[3][0], (10 + 11 + 14 + 15) / 4.0f);
  EXPECT_FLOAT_EQ(q[3][1], 1.0f);
  // The window starts at column 1 of a 2 by 2 output, so one column of two rows remains. Starting
  // at column 2 leaves nothing.
  EXPECT_EQ(v.resampled(2, 2, 1, 0, 9, 2).size(), 2u);  // window wider than the output is clipped
  EXPECT_TRUE(v.resampled(2, 2, 2, 0, 9, 2).empty());
  // Takes pixels 2 and 3 and multiplies them by channel; pixel 3 is (3, 1, 0) and becomes (6, 3,
  // 0).
  const auto g = balanced_pixels(r->pixels, 2, 4, {2.0f, 3.0f, 1.0f});
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1], (Rgb{6.0f, 3.0f, 0.0f}));
}

TEST(LinearImage, FingerprintFollowsBufferAndContent) {
  auto a = std::make_unique<DecodedRaw>();
  a->pixels = LinearPixelsF32{RgbPlane(100, Rgb{0.5f, 0.5f, 0.5f})};
  a->width = 10;
  a->height = 10;
  auto b = std::make_unique<DecodedRaw>();
  b->pixels = LinearPixelsF32{RgbPlane(100, Rgb{0.5f, 0.5f, 0.5f})};
  b->width = 10;
  b->height = 10;
  const uint64_t fa = LinearImage::of(*a, false).fingerprint();
  EXPECT_EQ(fa, LinearImage::of(*a, false).fingerprint());
  EXPECT_NE(fa, LinearImage::of(*b, false).fingerprint());  // same samples, another buffer
  // Changes one sample in the same buffer, so the address alone cannot account for the new
  // fingerprint.
  std::get<LinearPixelsF32>(a->pixels).pixels[0][0] = 0.25f;
  EXPECT_NE(fa, LinearImage::of(*a, false).fingerprint());
}

}  // namespace
