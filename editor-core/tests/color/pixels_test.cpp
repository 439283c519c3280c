// Fitting pictures into a document and the row conversions to 8-bit RGBA.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "raster/job.h"
#include "color/pixels.h"
#include "raster/resample.h"

namespace {

// Red encodes the column and green the row, so a shifted or swapped pixel shows up in a
// comparison. Red wraps from x = 1772 and green from y = 721. Alpha is constantly 65535, so no
// gradient pixel equals the transparent Rgba16{}.
RasterRgba16 gradient(uint64_t w, uint64_t h) {
  return from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{static_cast<uint16_t>(x * 37), static_cast<uint16_t>(y * 91), 12345, 65535};
  });
}

}  // namespace

TEST(Pixels, ByteRules) {
  EXPECT_EQ(byte_from_u16(128), 0);
  EXPECT_EQ(byte_from_u16(129), 1);
  EXPECT_EQ(byte_from_u16(32767), 127);
  EXPECT_EQ(byte_from_u16(32768), 128);
  EXPECT_EQ(byte_from_u16(65535), 255);
  // The reference is rounding to nearest in steps of 257, as 65535 = 255 * 257: 128 gives 256 /
  // 257 = 0 and 129 gives 257 / 257 = 1. The counter is 32 bits wide because a 16-bit one would
  // wrap before 65536 and never end the loop.
  for (uint32_t v = 0; v < 65536; ++v) ASSERT_EQ(byte_from_u16(static_cast<uint16_t>(v)), (v + 128) / 257) << v;
  EXPECT_EQ(byte_from_f32(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(byte_from_f32(-1.0f), 0);
  EXPECT_EQ(byte_from_f32(2.0f), 255);
  // 0.5 * 255 = 127.5, and the half goes up.
  EXPECT_EQ(byte_from_f32(0.5f), 128);
}

TEST(Pixels, FitKeepsExactSizeAndCentresSmallerPictures) {
  RasterRgba16 pic = gradient(300, 300);
  RasterRgba16 same = fit_to_document(pic, 300, 300);
  for (uint64_t y : {0u, 150u, 299u})
    for (uint64_t x : {0u, 77u, 299u}) EXPECT_EQ(same.pixel_at(x, y), pic.pixel_at(x, y));
  RasterRgbaF32 fpic = RasterRgbaF32::filled_rgba_f32(300, 300, {0.25f, 1.5f, -0.5f, 0.5f});
  // Float input also yields 16-bit pixels: 1.5 clamps to 65535, -0.5 to 0, and 0.5 * 65535 =
  // 32767.5 rounds up to 32768.
  EXPECT_EQ(fit_to_document(fpic, 300, 300).pixel_at(10, 10), (Rgba16{quantize16(0.25f), 65535, 0, 32768}));

  // A small picture stays at its size, centred; tiles it does not meet share one transparent tile.
  RasterRgba16 small = gradient(100, 50);
  RasterRgba16 placed = fit_to_document(small, 1000, 1000);
  // The offset is half the free space, (1000 - 100) / 2 = 450 and (1000 - 50) / 2 = 475, so the
  // last picture pixel lands at (549, 524).
  EXPECT_EQ(placed.pixel_at(450, 475), small.pixel_at(0, 0));
  EXPECT_EQ(placed.pixel_at(549, 524), small.pixel_at(99, 49));
  EXPECT_EQ(placed.pixel_at(449, 475), (Rgba16{}));
  EXPECT_EQ(placed.pixel_at(450, 525), (Rgba16{}));
  // Identity tells shared storage from merely equal pixels; tile 5 holds part of the picture and
  // so needs its own.
  EXPECT_EQ(placed.tiles[0].identity(), placed.tiles[15].identity());
  EXPECT_NE(placed.tiles[5].identity(), placed.tiles[0].identity());
}

TEST(Pixels, FitScalesLargerPicturesDown) {
  // 600 x 400 into 300 x 300: 300 x 200 at (0, 50).
  RasterRgba16 pic = gradient(600, 400);
  RasterRgba16 out = fit_to_document(pic, 300, 300);
  RasterRgba16 scaled = resampled_rgba16(pic, 300, 200);
  // Comparing with the resampler's own output pins down size and placement without fixing the
  // filter's values.
  EXPECT_EQ(out.pixel_at(0, 50), scaled.pixel_at(0, 0));
  EXPECT_EQ(out.pixel_at(299, 249), scaled.pixel_at(299, 199));
  EXPECT_EQ(out.pixel_at(0, 49), (Rgba16{}));
  EXPECT_EQ(out.pixel_at(0, 250), (Rgba16{}));
  // Wider but not taller: scaled by W / w, full width, centred vertically.
  RasterRgba16 wide = fit_to_document(gradient(600, 100), 300, 300);
  // The height becomes 100 * 300 / 600 = 50, which leaves (300 - 50) / 2 = 125 rows above and puts
  // the picture in rows 125 to 174.
  EXPECT_EQ(wide.pixel_at(0, 125), resampled_rgba16(gradient(600, 100), 300, 50).pixel_at(0, 0));
  EXPECT_EQ(wide.pixel_at(0, 124), (Rgba16{}));
  EXPECT_EQ(wide.pixel_at(299, 174), resampled_rgba16(gradient(600, 100), 300, 50).pixel_at(299, 49));
  EXPECT_EQ(wide.pixel_at(299, 175), (Rgba16{}));
  // Very thin pictures keep at least one pixel.
  RasterRgba16 thin = fit_to_document(gradient(5000, 2), 100, 100);
  // The scaled height 2 * 100 / 5000 = 0.04 would round to nothing; held at one row, it sits at
  // (100 - 1) / 2 = 49.
  EXPECT_NE(thin.pixel_at(0, 49), (Rgba16{}));
}

TEST(Pixels, EmptyPictureGivesTransparentDocumentWithoutResampling) {
  // The first element spells out the pair type because the bare braces after it give the compiler
  // nothing to deduce from.
  for (auto [w, h] : {std::pair<uint64_t, uint64_t>{0, 10}, {10, 0}, {0, 0}}) {
    RasterRgba16 out = fit_to_document(RasterRgba16::filled_rgba16(w, h, {1, 2, 3, 4}), 40, 30);
    EXPECT_EQ(out.width, 40u);
    EXPECT_EQ(out.height, 30u);
    EXPECT_EQ(out.pixel_at(20, 15), (Rgba16{}));
    RasterRgba16 outf = fit_to_document(RasterRgbaF32::filled_rgba_f32(w, h, {1, 1, 1, 1}), 40, 30);
    EXPECT_EQ(outf.pixel_at(0, 0), (Rgba16{}));
  }
}

TEST(Pixels, CopyRowsWithSelection) {
  RasterRgba16 src = RasterRgba16::filled_rgba16(300, 2, {32768, 129, 65535, 65535});
  RasterU16 sel = RasterU16::new_constant_plane(400, 10, 65535);
  sel.pixel_mut(105, 6) = 32768;  // under source pixel (5, 1) at offset (100, 5)
  std::vector<uint8_t> out(300 * 2 * 4);
  copy_rows_to_rgba8_kernel(src, &sel, 100, 5, out);
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 255);
  // Byte index is (row * width + column) * 4 + channel, here the alpha of pixel (5, 1). Coverage
  // 32768 of 65535 halves the opaque alpha to 128, while the neighbour keeps 255.
  EXPECT_EQ(out[(300 + 5) * 4 + 3], 128);
  EXPECT_EQ(out[(300 + 6) * 4 + 3], 255);
  // The buffer is reused, so the 128 left by the masked call must be overwritten when there is no
  // selection.
  copy_rows_to_rgba8_kernel(src, nullptr, 0, 0, out);
  EXPECT_EQ(out[(300 + 5) * 4 + 3], 255);

  RasterRgbaF32 f = RasterRgbaF32::filled_rgba_f32(3, 1, {1.3f, -0.2f, std::nanf(""), 0.5f});
  std::vector<uint8_t> fb(12);
  export_rows_to_rgba8_kernel(f, fb);
  EXPECT_EQ(fb[0], 255);
  EXPECT_EQ(fb[1], 0);
  EXPECT_EQ(fb[2], 0);
  EXPECT_EQ(fb[3], 128);
  copy_rows_to_rgba8_kernel(f, nullptr, 0, 0, fb);
  EXPECT_EQ(fb[7], 128);
  // An empty rectangle converts nothing.
  std::vector<uint8_t> none;
  copy_rows_to_rgba8_kernel(RasterRgba16::filled_rgba16(0, 0, {}), nullptr, 0, 0, none);
}

TEST(Pixels, ExtractRect) {
  RasterRgba16 src = gradient(600, 300);
  // The rectangle's right and bottom edges are exclusive: 520 - 250 = 270 wide and 290 - 10 = 280
  // high, with (519, 289) the last source pixel taken.
  RasterRgba16 part = extract_rect(src, {250, 10, 520, 290}, Rgba16{});
  EXPECT_EQ(part.width, 270u);
  EXPECT_EQ(part.height, 280u);
  EXPECT_EQ(part.pixel_at(0, 0), src.pixel_at(250, 10));
  EXPECT_EQ(part.pixel_at(269, 279), src.pixel_at(519, 289));
  auto job = Job::create();
  // Cancelling before the run means the extraction copies nothing: source pixel (5, 5) is {185,
  // 455, 12345, 65535}, yet the result still holds the fill there.
  job->cancel();
  RasterRgba16 skipped = job::run(job, false, [&] { return extract_rect(src, {0, 0, 300, 300}, Rgba16{}); });
  EXPECT_EQ(skipped.pixel_at(5, 5), (Rgba16{}));
}
