/*
 * Checks cropping a document to a frame given by centre, size and angle, first through the helpers
 * that snap the frame and size the output, then through whole documents and single rasters. The
 * pixel tests crop a raster whose values encode their own coordinates, so each expected result is
 * computed from the source position a given output pixel should read. The remaining tests cover
 * the geometry list kept with a raw layer: a crop appends to it, it can be printed as text, and it
 * goes when the raw source is dropped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "document/crop_to.h"
#include "document/geom_text.h"
#include "support/document_state.h"

namespace {

// A w x h raster whose pixel (x, y) is distinct and opaque.
RasterRgba16 gradient(uint64_t w, uint64_t h) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(w, h, Rgba16{});
  // Red and green step by 100 per pixel, so a sample taken slightly off position shows as a small
  // error and a wrong pixel as at least 100. The products fit 16 bits up to coordinate 655.
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      r.pixel_mut(x, y) = Rgba16{uint16_t(x * 100), uint16_t(y * 100), uint16_t(x + y), 65535};
  return r;
}

CropFrame frame(float cx, float cy, float w, float h, float angle = 0.0f) { return CropFrame{cx, cy, w, h, angle}; }

TEST(CropTo, EffectiveFrameAndWholeImage) {
  // Snapping: 3.4 x 3.6 at (10.5, 10.5) becomes 3 x 4 starting at (9, 9).
  const CropFrame e = effective_crop_frame(frame(10.5f, 10.5f, 3.4f, 3.6f));
  EXPECT_FLOAT_EQ(e.width, 3.0f);
  EXPECT_FLOAT_EQ(e.height, 4.0f);
  EXPECT_FLOAT_EQ(e.center_x - e.width / 2, 9.0f);
  // With height 4 a top edge of 9 puts the centre at 11, so snapping may move the centre as well
  // as change the size.
  EXPECT_FLOAT_EQ(e.center_y - e.height / 2, 9.0f);
  // A side that rounds to zero or is negative still gives one pixel; below, the half in 2.5 rounds
  // up to 3.
  EXPECT_EQ(crop_output_size(frame(0, 0, 0.2f, -3.0f)), std::make_pair(uint64_t{1}, uint64_t{1}));
  EXPECT_EQ(crop_output_size(frame(0, 0, 2.5f, 7.49f)), std::make_pair(uint64_t{3}, uint64_t{7}));
  // The comparison is made after snapping: the left edge 5.2 - 5.15 = 0.05 and the top edge 4.1 -
  // 3.9 = 0.2 both land on 0, and the size becomes 10 x 8.
  EXPECT_TRUE(crop_is_whole_image(frame(5.2f, 4.1f, 10.3f, 7.8f), 10, 8));
  EXPECT_FALSE(crop_is_whole_image(frame(5, 4, 10, 8, 0.01f), 10, 8));
  // A NaN angle must not pass for an unrotated frame.
  EXPECT_FALSE(crop_is_whole_image(frame(5, 4, 10, 8, std::nanf("")), 10, 8));
  EXPECT_FALSE(crop_is_whole_image(frame(6, 4, 10, 8), 10, 8));
}

TEST(CropTo, AxisAlignedCopiesExactlyAndFillsOutside) {
  Document d = Document::new_with_layer(gradient(300, 280), "a");
  // The crop below starts at (250, 100), so this pixel lands at output (10, 0).
  d.layers[0].pixels()->pixel_mut(260, 100) = Rgba16{5, 6, 7, 0};  // transparent: comes out as (0, 0, 0, 0)
  d.layers[0].mask = RasterU16::new_constant_plane(300, 280, 1234);
  d.channels.push_back(Channel{"alpha", RasterU16::new_constant_plane(300, 280, 99)});
  // A frame reaching 10 px past the right edge, across a tile border.
  d.crop_to(frame(250.0f + 30.0f, 100.0f + 20.0f, 60.0f, 40.0f));
  ASSERT_EQ(d.width, 60u);
  ASSERT_EQ(d.height, 40u);
  const RasterRgba16& px = *d.layers[0].pixels();
  EXPECT_EQ(px.width, 60u);
  for (uint64_t y = 0; y < 40; y += 7)
    for (uint64_t x = 0; x < 50; x += 3) {
      if (x == 10 && y == 0) continue;
      // Blue is the sum of the source coordinates, (250 + x) + (100 + y).
      const Rgba16 want{uint16_t((250 + x) * 100), uint16_t((100 + y) * 100), uint16_t(350 + x + y), 65535};
      ASSERT_EQ(px.pixel_at(x, y).pack(), want.pack()) << x << "," << y;
    }
  EXPECT_EQ(px.pixel_at(10, 0).pack(), Rgba16{}.pack());
  EXPECT_EQ(px.pixel_at(55, 5).pack(), Rgba16{}.pack());
  EXPECT_EQ(d.layers[0].mask->pixel_at(5, 5), 1234);
  // Output x = 55 reads source x = 305, past the width of 300. There pixels become transparent,
  // but masks and channels are filled with 65535 rather than 0.
  EXPECT_EQ(d.layers[0].mask->pixel_at(55, 5), 65535);
  EXPECT_EQ(d.channels[0].plane.pixel_at(55, 5), 65535);
  EXPECT_EQ(d.channels[0].plane.pixel_at(1, 1), 99);
}

TEST(CropTo, QuarterTurnFrameMatchesTheRotation) {
  // A frame over the whole image turned by a quarter: the same pixels as rotating the image, within rounding
  // of the angle's sine and cosine.
  const RasterRgba16 src = gradient(40, 20);
  const RasterRgba16 out = crop_rotated_rgba(src, frame(20.0f, 10.0f, 20.0f, 40.0f, std::numbers::pi_v<float> / 2));
  ASSERT_EQ(out.width, 20u);
  ASSERT_EQ(out.height, 40u);
  for (uint64_t y = 0; y < 40; ++y)
    for (uint64_t x = 0; x < 20; ++x) {
      // Output (x, y) samples source (40 - 1 - y... ) under the frame's rotation: sx = cx - q, sy = cy + p.
      const Rgba16 got = out.pixel_at(x, y);
      // Measured from pixel centres, q = y + 0.5 - 20 and p = x + 0.5 - 10, so sx = 39.5 - y and
      // sy = x + 0.5, the centre of source pixel (39 - y, x). Output (0, 0) therefore reads source
      // (39, 0).
      const Rgba16 want = src.pixel_at(39 - y, x);
      ASSERT_NEAR(got.r, want.r, 2) << x << "," << y;
      ASSERT_NEAR(got.g, want.g, 2) << x << "," << y;
      // Alpha has no tolerance: the rounding of the angle must not blend transparency into the
      // border pixels.
      ASSERT_EQ(got.a, 65535);
    }
}

TEST(CropTo, RotatedFrameBlendsAndRecordsRawGeometry) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(64, 64, Rgba16{1000, 2000, 3000, 65535}), "a");
  // The raw state supplies the geometry list in which the crop is recorded.
  d.layers[0].raw = RawLayer{};
  d.crop_to(frame(32.0f, 32.0f, 40.0f, 30.0f, 0.3f));
  EXPECT_EQ(d.width, 40u);
  EXPECT_EQ(d.height, 30u);
  // Inside the image a uniform colour stays itself; the rotated corners reach outside and turn transparent.
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(20, 15).pack(), (Rgba16{1000, 2000, 3000, 65535}).pack());
  ASSERT_EQ(d.layers[0].raw->geometry.size(), 1u);
  EXPECT_EQ(d.layers[0].raw->geometry[0].kind, GeomOp::Kind::CropTo);
  // The recorded edit keeps the frame's angle, so the rotation is not lost from the list.
  EXPECT_FLOAT_EQ(d.layers[0].raw->geometry[0].crop_to.angle, 0.3f);
}

}  // namespace

namespace {

TEST(CropTo, GeometryEditTexts) {
  GeomOp crop_to;
  crop_to.kind = GeomOp::Kind::CropTo;
  crop_to.crop_to = CropFrame{5.0f, 2.5f, 10.0f, 5.0f, 0.0f};
  GeomOp warp;
  warp.kind = GeomOp::Kind::Warp;
  // The small seventh value makes the text switch to exponent form, 1e-5, while whole numbers keep
  // a trailing ".0".
  warp.warp = {1, 0, -2.5, 0, 1, 0, 0.00001, 0, 1};
  struct Case {
    std::vector<GeomOp> ops;
    const char* want;
  } cases[] = {
      {{}, "[]"},
      {{GeomOp::scale(10, 20)}, "[Scale(10, 20)]"},
      {{GeomOp::rotate(true), GeomOp::shift(3, -7)}, "[Rotate(true), Shift(3, -7)]"},
      {{crop_to}, "[CropTo(CropRect { center: (5.0, 2.5), width: 10.0, height: 5.0, angle: 0.0 })]"},
      {{GeomOp::crop_rect(1, 2, 30, 40), GeomOp::flip(false)},
       "[Crop(Rect { x0: 1, y0: 2, x1: 30, y1: 40 }), Flip(false)]"},
      {{warp}, "[Warp([1.0, 0.0, -2.5, 0.0, 1.0, 0.0, 1e-5, 0.0, 1.0])]"},
  };
  for (const Case& c : cases) EXPECT_EQ(geom_ops_text(c.ops), c.want);
}

TEST(CropTo, DroppingARawSource) {
  Document d = Document::new_with_layer(gradient(10, 10), "raw");
  d.add_layer("plain", gradient(10, 10));
  d.layers[0].raw = RawLayer{};
  d.layers[0].raw->geometry.push_back(GeomOp::scale(10, 10));
  // Tile identity is compared instead of pixel values, so a drop that rebuilt equal tiles would
  // also fail.
  const auto tiles = d.layers[0].pixels()->tiles[0].identity();
  EXPECT_FALSE(drop_raw_source(d.layers, 999)) << "no such layer";
  EXPECT_FALSE(drop_raw_source(d.layers, d.layers[1].id)) << "no raw state";
  // The result tells whether a raw state was removed, hence false for an unknown id, a plain layer
  // and a repeated call.
  EXPECT_TRUE(drop_raw_source(d.layers, d.layers[0].id));
  EXPECT_FALSE(d.layers[0].raw);
  EXPECT_EQ(d.layers[0].pixels()->tiles[0].identity(), tiles) << "the pixels stay";
  EXPECT_FALSE(drop_raw_source(d.layers, d.layers[0].id)) << "already plain";
}

}  // namespace
