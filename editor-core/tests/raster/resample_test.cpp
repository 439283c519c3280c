// Box resampling: span rule, alpha weighting, tile layout of the result, planes and the partial refresh.
#include <gtest/gtest.h>

#include <random>

#include "raster/job.h"
#include "raster/resample.h"

namespace {

using Spans = std::vector<std::pair<uint64_t, uint64_t>>;

RasterRgba16 random_rgba16(uint64_t w, uint64_t h, uint32_t seed) {
  return from_fn<Rgba16>(w, h, Rgba16{}, [seed](uint64_t x, uint64_t y) {
    std::minstd_rand r(static_cast<uint32_t>(x * 7919 + y * 104729 + seed));
    auto v = [&] { return static_cast<uint16_t>(r() & 0xFFFF); };
    Rgba16 p{v(), v(), v(), v()};
    if ((x + y) % 7 == 0) p.a = 0;       // some fully transparent pixels
    if ((x * 3 + y) % 11 == 0) p.a = 65535;
    return p;
  });
}

template <class T>
bool same_pixels(const Raster<T>& a, const Raster<T>& b) {
  if (!a.same_size(b)) return false;
  for (uint64_t y = 0; y < a.height; ++y)
    for (uint64_t x = 0; x < a.width; ++x)
      if (!(a.pixel_at(x, y) == b.pixel_at(x, y))) return false;
  return true;
}

}  // namespace

TEST(Resample, SpanRule) {
  struct Case {
    uint64_t len, count;
    Spans expect;
  };
  const Case cases[] = {
      {10, 4, {{0, 3}, {2, 5}, {5, 8}, {7, 10}}},
      {4, 10, {{0, 1}, {0, 1}, {0, 2}, {1, 2}, {1, 2}, {2, 3}, {2, 3}, {2, 4}, {3, 4}, {3, 4}}},
      {3, 2, {{0, 2}, {1, 3}}},
      {5, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}},
      {1, 3, {{0, 1}, {0, 1}, {0, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_range_even(c.len, 6, c.count, 4).spans, c.expect) << c.len;
  EXPECT_EQ(split_range_even(10, 6, 4, 4).scale, 1.5f);
  // Every pair is inside the source and no source pixel between the ends is skipped.
  for (uint64_t len : {1u, 7u, 255u, 1000u})
    for (uint64_t count : {1u, 3u, 256u, 999u}) {
      SpanTable t = split_range_even(len, 1, count, 1);
      uint64_t reach = 0;
      for (auto [s, e] : t.spans) {
        ASSERT_LT(s, e);
        ASSERT_LE(e, len);
        ASSERT_LE(s, reach);
        reach = std::max(reach, e);
      }
      EXPECT_EQ(reach, len);
    }
  EXPECT_EQ(box_rows(1, 2.5f, 10), (std::pair<uint64_t, uint64_t>{2, 5}));
}

TEST(Resample, AlphaWeightedMean) {
  // Equal sizes reproduce opaque and translucent pixels; transparent ones lose their colour.
  RasterRgbaF32 src = RasterRgbaF32::filled_rgba_f32(3, 1, {});
  src.pixel_mut(0, 0) = {0.2f, 0.4f, 0.6f, 0.5f};
  src.pixel_mut(1, 0) = {0.9f, 0.1f, 0.3f, 0.0f};
  src.pixel_mut(2, 0) = {1.7f, -0.3f, 0.5f, 1.0f};
  RasterRgbaF32 same = resampled_rgba_f32(src, 3, 1);
  EXPECT_EQ(same.pixel_at(0, 0), (RgbaF32{0.2f * 0.5f / 0.5f, 0.4f * 0.5f / 0.5f, 0.6f * 0.5f / 0.5f, 0.5f}));
  EXPECT_EQ(same.pixel_at(1, 0), (RgbaF32{0, 0, 0, 0}));
  EXPECT_EQ(same.pixel_at(2, 0), (RgbaF32{1.7f, -0.3f, 0.5f, 1.0f}));  // unclamped

  // One opaque red pixel and one transparent pixel: red at half alpha.
  RasterRgbaF32 two = RasterRgbaF32::filled_rgba_f32(2, 1, {});
  two.pixel_mut(0, 0) = {1, 0, 0, 1};
  two.pixel_mut(1, 0) = {0, 1, 0, 0};
  EXPECT_EQ(resampled_rgba_f32(two, 1, 1).pixel_at(0, 0), (RgbaF32{1, 0, 0, 0.5f}));

  // 10 columns to 4: column 1 averages source columns 2, 3 and 4 of every row.
  RasterRgba16 ten = from_fn<Rgba16>(10, 2, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{static_cast<uint16_t>(x * 1000 + y * 100), 0, 0, 65535};
  });
  RasterRgba16 four = resampled_rgba16(ten, 4, 1);
  float sum = 0;
  for (uint64_t y = 0; y < 2; ++y)
    for (uint64_t x = 2; x < 5; ++x) sum += static_cast<float>(x * 1000 + y * 100) / 65535.0f;
  EXPECT_EQ(four.pixel_at(1, 0).r, quantize16(sum / 6.0f));
  EXPECT_EQ(four.pixel_at(1, 0).a, 65535);

  // One column wide to three: every column repeats it.
  RasterRgba16 col = from_fn<Rgba16>(1, 5, Rgba16{}, [](uint64_t, uint64_t y) {
    return Rgba16{static_cast<uint16_t>(y * 9000), 7, 65535, 40000};
  });
  RasterRgba16 wide = resampled_rgba16(col, 3, 5);
  for (uint64_t y = 0; y < 5; ++y)
    for (uint64_t x = 0; x < 3; ++x) {
      Rgba16 p = wide.pixel_at(x, y), s = col.pixel_at(0, y);
      EXPECT_NEAR(p.r, s.r, 1);
      EXPECT_NEAR(p.g, s.g, 1);
      EXPECT_EQ(p.b, s.b);
      EXPECT_EQ(p.a, s.a);
      EXPECT_EQ(p, wide.pixel_at(0, y));
    }
}

TEST(Resample, ResultTilesAndSizes) {
  RasterRgba16 flat = RasterRgba16::filled_rgba16(900, 700, {1000, 2000, 3000, 65535});
  RasterRgba16 out = resampled_rgba16(flat, 600, 300);
  ASSERT_EQ(out.tiles_x, 3u);
  ASSERT_EQ(out.tiles_y, 2u);
  // Interior tiles are uniform and end up sharing one buffer; edge tiles keep zeros past the image.
  EXPECT_EQ(out.pixel_at(599, 299), (Rgba16{1000, 2000, 3000, 65535}));
  EXPECT_EQ(out.tiles[0].identity(), out.tiles[1].identity());
  EXPECT_NE(out.tiles[2].identity(), out.tiles[0].identity());
  EXPECT_EQ(out.tiles[5].data()[(43 << 8) | 87], (Rgba16{1000, 2000, 3000, 65535}));  // (599, 299)
  EXPECT_EQ(out.tiles[5].data()[(44 << 8) | 0], (Rgba16{}));                           // row 300
  EXPECT_EQ(out.tiles[2].data()[88], (Rgba16{}));                                      // column 600

  RasterRgba16 zero_w = resampled_rgba16(flat, 0, 40);
  EXPECT_EQ(zero_w.width, 0u);
  EXPECT_EQ(zero_w.height, 40u);
  RasterRgbaF32 zero_h = resampled_rgba_f32(RasterRgbaF32::filled_rgba_f32(5, 5, {1, 1, 1, 1}), 5, 0);
  EXPECT_EQ(zero_h.height, 0u);
  // An empty source gives the transparent target instead of reading outside the source.
  RasterRgba16 from_empty = resampled_rgba16(RasterRgba16::filled_rgba16(0, 10, {1, 1, 1, 1}), 4, 4);
  EXPECT_EQ(from_empty.pixel_at(3, 3), (Rgba16{}));
}

TEST(Resample, PartialRefreshEqualsWholeResample) {
  const uint64_t fw = 1100, fh = 830, rw = 517, rh = 301;
  RasterRgba16 full = random_rgba16(fw, fh, 1);
  RasterRgba16 reduced = resampled_rgba16(full, rw, rh);
  const float sx = static_cast<float>(fw) / static_cast<float>(rw);
  const float sy = static_cast<float>(fh) / static_cast<float>(rh);

  // The refresh of every pixel reproduces the whole resample bit for bit.
  RasterRgba16 all = RasterRgba16::filled_rgba16(rw, rh, {});
  for (size_t i = 0; i < all.tiles.size(); ++i)
    reduced_tile_update(full, all.tiles[i], i % all.tiles_x, i / all.tiles_x, {PixelRect{0, 0, rw, rh}}, sx, sy);
  EXPECT_TRUE(same_pixels(all, reduced));

  // Change two regions of the full raster, refresh the reduced pixels their footprints meet.
  RasterRgba16 changed = full;
  const PixelRect edits[] = {{100, 50, 180, 90}, {700, 600, 1000, 700}};
  RasterRgba16 noise = random_rgba16(fw, fh, 99);
  for (const PixelRect& e : edits)
    for (uint64_t y = e.y0; y < e.y1; ++y)
      for (uint64_t x = e.x0; x < e.x1; ++x) changed.pixel_mut(x, y) = noise.pixel_at(x, y);
  std::vector<PixelRect> rects;
  for (const PixelRect& e : edits) {
    auto lo = [](uint64_t v, float s) { return static_cast<uint64_t>(std::max(0.0f, std::floor(static_cast<float>(v) / s) - 1.0f)); };
    auto hi = [](uint64_t v, float s, uint64_t n) { return std::min<uint64_t>(n, static_cast<uint64_t>(v / s) + 2); };
    rects.push_back({lo(e.x0, sx), lo(e.y0, sy), hi(e.x1, sx, rw), hi(e.y1, sy, rh)});
  }
  RasterRgba16 refreshed = reduced;
  std::vector<uint64_t> before;
  for (const auto& t : refreshed.tiles) before.push_back(t.identity());
  for (size_t i = 0; i < refreshed.tiles.size(); ++i)
    reduced_tile_update(changed, refreshed.tiles[i], i % refreshed.tiles_x, i / refreshed.tiles_x, rects, sx, sy);
  RasterRgba16 whole = resampled_rgba16(changed, rw, rh);
  EXPECT_TRUE(same_pixels(refreshed, whole));
  EXPECT_FALSE(same_pixels(refreshed, reduced));
  // Tiles no rectangle meets keep their buffer; the old reduced raster is untouched.
  ASSERT_EQ(refreshed.tiles_x, 3u);
  EXPECT_EQ(refreshed.tiles[2].identity(), before[2]);  // tile (2, 0): x 512.., y 0..255
  EXPECT_NE(refreshed.tiles[0].identity(), before[0]);
  EXPECT_EQ(reduced.tiles[0].identity(), before[0]);
}

TEST(Resample, FloatMatchesSixteenBitRuleOnTheSameValues) {
  // The f32 path on v / 65535 values gives, after quantisation, what the 16-bit path gives.
  RasterRgba16 src = random_rgba16(300, 280, 5);
  RasterRgba16 a = resampled_rgba16(src, 97, 61);
  RasterRgba16 b = to_rgba16(resampled_rgba_f32(to_rgba_f32(src), 97, 61));
  EXPECT_TRUE(same_pixels(a, b));
}

// Rows made band by band as the source's rows arrive give the whole resample exactly, whatever the bands: one
// row, a prime count, whole tiles, everything at once; reducing, enlarging and one side of one pixel.
TEST(Resample, BandByBandEqualsWholeResample) {
  struct Case {
    uint64_t sw, sh, w, h;
  };
  for (const Case& c : {Case{1283, 1031, 700, 563}, Case{600, 301, 37, 1}, Case{40, 9, 129, 300}, Case{1, 517, 1, 3}}) {
    const RasterRgba16 src = random_rgba16(c.sw, c.sh, 11);
    const RasterRgba16 whole = resampled_rgba16(src, c.w, c.h);
    for (uint64_t band : {uint64_t{1}, uint64_t{37}, uint64_t{256}, c.sh}) {
      SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h << " in bands of " << band);
      // The source as a decode hands it over: rows below the band's end not there yet (zero).
      RasterRgba16 arriving = RasterRgba16::filled(c.sw, c.sh, Rgba16{});
      BandResample16 r(c.sw, c.sh, c.w, c.h);
      for (uint64_t have = 0; have < c.sh;) {
        have = std::min(c.sh, have + band);
        for (uint64_t y = have > band ? have - band : 0; y < have; ++y)
          for (uint64_t x = 0; x < c.sw; ++x) arriving.pixel_mut(x, y) = src.pixel_at(x, y);
        const uint64_t ready = r.rows_within(have);
        ASSERT_GE(ready, r.rows_done());
        r.make_rows(arriving, ready, (have / band) % 2 == 0);  // on the pool and on this thread in turn
        ASSERT_EQ(r.rows_done(), ready);
      }
      ASSERT_EQ(r.rows_done(), c.h);
      EXPECT_TRUE(same_pixels(r.finish(), whole));
    }
  }
}

TEST(Resample, Planes) {
  RasterU16 full = RasterU16::new_constant_plane(600, 300, 0xFFFF);
  SpanTable spans = split_range_even(600, 300, 250, 120);
  std::vector<uint16_t> scratch;
  for (uint64_t y : {0u, 77u, 119u})
    for (float v : plane_box_row(full, spans, spans.scale, y, scratch)) ASSERT_EQ(v, 1.0f);
  RasterU16 out = resample_plane_box(full, 250, 120);
  EXPECT_EQ(out.pixel_at(249, 119), 0xFFFF);

  RasterU16 three = RasterU16::new_constant_plane(3, 1, 65535);
  three.pixel_mut(0, 0) = 0;
  RasterU16 two = resample_plane_box(three, 2, 1);
  EXPECT_EQ(two.pixel_at(0, 0), 32768);
  EXPECT_EQ(two.pixel_at(1, 0), 65535);

  // 512 to 256 averages exact 2 x 2 blocks; uniform tiles are merged.
  RasterU16 checker = from_fn<uint16_t>(512, 512, uint16_t{0}, [](uint64_t x, uint64_t y) {
    return static_cast<uint16_t>(((x + y) & 1) ? 65535 : 0);
  });
  RasterU16 half = resample_plane_box(checker, 256, 256);
  EXPECT_EQ(half.pixel_at(10, 20), 32768);

  // A cancelled job leaves the tiles full.
  auto job = Job::create();
  job->cancel();
  RasterU16 dark = RasterU16::new_constant_plane(300, 300, 0);
  RasterU16 skipped = job::run(job, false, [&] { return resample_plane_box(dark, 280, 280); });
  EXPECT_EQ(skipped.pixel_at(5, 5), 0xFFFF);
  EXPECT_EQ(resample_plane_box(dark, 280, 280).pixel_at(5, 5), 0);
}

TEST(Resample, ResultsMadeInReusedBuffersCarryNothingOfTheirPast) {
  // Buffers of freed tiles, full of a colour, come back for the next result's tiles.
  const Rgba16 stale{0xABCD, 0x1234, 0x5678, 0xFFFF};
  const RasterRgba16 src = random_rgba16(1300, 1100, 5);
  const RasterRgba16 expected = resampled_rgba16(src, 650, 550);
  for (uint64_t made : {uint64_t{550}, uint64_t{300}, uint64_t{0}}) {
    SCOPED_TRACE(testing::Message() << made << " of 550 rows made");
    {
      RasterRgba16 dirty = RasterRgba16::filled(2048, 2048, Rgba16{});
      for (uint64_t y = 0; y < dirty.height; ++y)
        for (uint64_t x = 0; x < dirty.width; ++x) dirty.pixel_mut(x, y) = stale;
    }
    BandResample16 r(1300, 1100, 650, 550);
    r.make_rows(src, made, true);
    const RasterRgba16 out = r.finish();
    ASSERT_EQ(out.width, 650u);
    for (uint64_t y = 0; y < out.height; ++y)
      for (uint64_t x = 0; x < out.width; ++x) {
        const Rgba16 want = y < made ? expected.pixel_at(x, y) : Rgba16{};
        ASSERT_EQ(out.pixel_at(x, y), want) << x << "," << y;
      }
  }
}
