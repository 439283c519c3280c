// Filters on Rgba16 layers: planes in and out of tiles, alpha handling, noise, selection mixing, cancellation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "filters/filters.h"
#include "raster/job.h"
#include "base/numeric.h"
#include "raster/raster.h"

namespace {

uint16_t pattern(uint64_t x, uint64_t y, int k) { return uint16_t((x * 977 + y * 331 + uint64_t(k) * 12345) % 65536); }

RasterRgba16 opaque_layer(uint64_t w, uint64_t h) {
  return from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{pattern(x, y, 0), pattern(x, y, 1), pattern(x, y, 2), 65535};
  });
}

std::vector<Rgba16> pixels(const RasterRgba16& r) { return r.to_vec(); }

// Runs f inside a job that is already stopped.
template <class F>
auto in_cancelled_job(F&& f) {
  auto job = Job::create();
  job->cancel();
  return job::run(job, false, std::forward<F>(f));
}

TEST(FilterRaster, OpaqueLayerIsFilteredChannelByChannel) {
  const uint64_t w = 300, h = 270;  // edge tiles on both axes
  RasterRgba16 in = opaque_layer(w, h);
  std::vector<Rgba16> before = pixels(in);
  RasterRgba16 out = apply_filter_full_resolution(Filter(Filter::Gaussian{2.0f}), in);
  EXPECT_EQ(pixels(in), before);  // the input is only read
  ASSERT_EQ(out.width, w);
  ASSERT_EQ(out.tiles.size(), in.tiles.size());
  std::vector<Rgba16> got = pixels(out);
  for (int c = 0; c < 3; ++c) {
    std::vector<float> p(w * h);
    plane_from_channel(in, c, p);
    gaussian_blur_plane(p, w, h, 2.0f);
    for (size_t i = 0; i < p.size(); ++i) ASSERT_EQ(got[i][c], quantize16(p[i])) << c << " " << i;
  }
  for (const Rgba16& px : got) ASSERT_EQ(px.a, 65535);
}

TEST(FilterRaster, TranslucentLayerDoesNotBleedHiddenColour) {
  // Left half: alpha 0 holding pure red; right half: opaque blue.
  const uint64_t w = 40, h = 8;
  RasterRgba16 in = from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t) {
    return x < 20 ? Rgba16{65535, 0, 0, 0} : Rgba16{0, 0, 65535, 65535};
  });
  RasterRgba16 out = apply_filter_full_resolution(Filter(Filter::Gaussian{1.5f}), in);
  std::vector<Rgba16> px = pixels(out);
  for (uint64_t x = 0; x < w; ++x) {
    const Rgba16 p = px[3 * w + x];
    EXPECT_EQ(p.r, 0) << x;
    if (x < 10) {
      EXPECT_EQ(p, (Rgba16{0, 0, 0, 0})) << x;  // filtered alpha ~0: all four channels 0
    }
    if (p.a > 0) {
      EXPECT_EQ(p.b, 65535) << x;  // visible pixels keep their own colour
    }
  }
  EXPECT_GT(px[3 * w + 19].a, 0);  // the transparency is blurred with the colour
  EXPECT_LT(px[3 * w + 20].a, 65535);
}

TEST(FilterRaster, HighPassAndUnsharpKeepAlphaExactly) {
  const uint64_t w = 30, h = 30;
  RasterRgba16 in = from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
    bool border = x < 4 || y < 4 || x >= 26 || y >= 26;
    return Rgba16{20000, 30000, 40000, uint16_t(border ? 0 : 50000 + x)};
  });
  for (const Filter& f : {Filter(Filter::HighPass{2.0f}), Filter(Filter::Unsharp{1.0f, 2.0f, 0.0f})}) {
    std::vector<Rgba16> a = pixels(in), b = pixels(apply_filter_full_resolution(f, in));
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i].a, b[i].a) << int(f.tag());
  }
  // High Pass of a uniform opaque area is mid grey.
  RasterRgba16 flat = RasterRgba16::filled(20, 20, Rgba16{1000, 40000, 65535, 65535});
  for (const Rgba16& p : pixels(apply_filter_full_resolution(Filter(Filter::HighPass{3.0f}), flat)))
    ASSERT_EQ(p, (Rgba16{32768, 32768, 32768, 65535}));
  // Gaussian of the same translucent layer softens the border.
  std::vector<Rgba16> g = pixels(apply_filter_full_resolution(Filter(Filter::Gaussian{2.0f}), in));
  EXPECT_GT(g[15 * w + 3].a, 0);
}

// High Pass and Unsharp Mask on layers of several tiles, opaque and translucent: every channel is what the plane
// steps give (premultiply, blur, divide by the blurred alpha, combine with the unfiltered channel, quantise).
TEST(FilterRaster, HighPassAndUnsharpEqualTheirPlaneSteps) {
  const uint64_t w = 300, h = 270;
  const size_t n = w * h;
  const RasterRgba16 opaque = opaque_layer(w, h);
  const RasterRgba16 translucent = from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{pattern(x, y, 0), pattern(x, y, 1), pattern(x, y, 2), uint16_t(x < 20 ? 0 : 30000 + y * 100)};
  });
  for (const RasterRgba16* in : {&opaque, &translucent}) {
    const bool see_through = in == &translucent;
    for (const Filter& f : {Filter(Filter::HighPass{2.5f}), Filter(Filter::Unsharp{0.8f, 4.0f, 0.01f})}) {
      const float sigma = f.tag() == Filter(Filter::HighPass{}).tag() ? 2.5f : 4.0f;
      std::vector<float> a(n), p(n), o(n);
      plane_from_alpha(*in, a);
      gaussian_blur_plane(a, w, h, sigma);
      const std::vector<Rgba16> got = pixels(apply_filter_full_resolution(f, *in));
      const std::vector<Rgba16> src = pixels(*in);
      for (int c = 0; c < 3; ++c) {
        plane_from_channel(*in, c, o);
        if (see_through)
          plane_from_channel_premultiplied(*in, c, p);
        else
          p = o;
        gaussian_blur_plane(p, w, h, sigma);
        if (see_through) unpremultiply_plane(p, a);
        combine_filtered_plane(f, p, o);
        for (size_t i = 0; i < n; ++i)
          ASSERT_EQ(got[i][c], quantize16(p[i])) << "pixel " << i << " channel " << c << " filter " << int(f.tag());
      }
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(got[i].a, src[i].a);
    }
  }
}

TEST(FilterRaster, NoOpRequestsRoundTripExactlyOnOpaqueLayers) {
  RasterRgba16 in = opaque_layer(50, 20);
  for (const Filter& f : {Filter(Filter::Motion{30.0f, 0.5f}), Filter(Filter::Median{0.3f})})
    EXPECT_EQ(pixels(apply_filter_full_resolution(f, in)), pixels(in)) << int(f.tag());
  // On a translucent layer the same requests clear the colour of fully transparent pixels.
  RasterRgba16 tr = from_fn<Rgba16>(10, 10, Rgba16{}, [](uint64_t x, uint64_t) {
    return Rgba16{5000, 6000, 7000, uint16_t(x == 0 ? 0 : 65535)};
  });
  std::vector<Rgba16> o = pixels(apply_filter_full_resolution(Filter(Filter::Median{0.3f}), tr));
  EXPECT_EQ(o[0], (Rgba16{0, 0, 0, 0}));
  EXPECT_EQ(o[1], (Rgba16{5000, 6000, 7000, 65535}));
}

TEST(FilterRaster, RankFiltersSpreadTransparencyWithColour) {
  // One opaque red pixel on a transparent layer whose hidden colour is green.
  RasterRgba16 in = from_fn<Rgba16>(9, 9, Rgba16{}, [](uint64_t x, uint64_t y) {
    return x == 4 && y == 4 ? Rgba16{65535, 0, 0, 65535} : Rgba16{0, 65535, 0, 0};
  });
  std::vector<Rgba16> mx = pixels(apply_filter_full_resolution(Filter(Filter::Maximum{1.0f}), in));
  for (uint64_t y = 0; y < 9; ++y)
    for (uint64_t x = 0; x < 9; ++x) {
      bool inside = x >= 3 && x <= 5 && y >= 3 && y <= 5;
      EXPECT_EQ(mx[y * 9 + x], inside ? (Rgba16{65535, 0, 0, 65535}) : Rgba16{}) << x << "," << y;
    }
  std::vector<Rgba16> mn = pixels(apply_filter_full_resolution(Filter(Filter::Minimum{1.0f}), in));
  for (const Rgba16& p : mn) EXPECT_EQ(p, Rgba16{});
  // On an opaque layer each channel is the plane filter's result.
  RasterRgba16 op = opaque_layer(40, 30);
  for (const Filter& f : {Filter(Filter::Minimum{2.0f}), Filter(Filter::Motion{60.0f, 6.0f}), Filter(Filter::Median{1.0f})}) {
    std::vector<Rgba16> got = pixels(apply_filter_full_resolution(f, op));
    for (int c = 0; c < 3; ++c) {
      std::vector<float> p(40 * 30);
      plane_from_channel(op, c, p);
      f.apply_to_plane(p, 40, 30);
      for (size_t i = 0; i < p.size(); ++i) ASSERT_EQ(got[i][c], quantize16(p[i])) << int(f.tag()) << " " << c;
    }
  }
}

TEST(FilterRaster, TranslucencyTestIgnoresTheMarginOfEdgeTiles) {
  RasterRgba16 r = RasterRgba16::filled(300, 10, Rgba16{1, 2, 3, 0});
  // Make every visible pixel opaque; the margins keep alpha 0.
  for (uint64_t y = 0; y < 10; ++y)
    for (uint64_t x = 0; x < 300; ++x) r.pixel_mut(x, y).a = 65535;
  EXPECT_FALSE(any_translucent_pixel(r));
  r.pixel_mut(299, 9).a = 65534;
  EXPECT_TRUE(any_translucent_pixel(r));
}

TEST(FilterRaster, TranslucencyTestSeesAnyAlphaBitMissingAnywhere) {
  // Colours at both extremes (only the alpha counts), one pixel short of opaque in one bit, at corners, at tile
  // edges and inside.
  for (uint16_t colour : {uint16_t{0}, uint16_t{65535}}) {
    const RasterRgba16 opaque = RasterRgba16::filled(300, 260, Rgba16{colour, colour, colour, 65535});
    EXPECT_FALSE(any_translucent_pixel(opaque));
    const uint64_t spots[][2] = {{0, 0}, {299, 259}, {255, 255}, {256, 256}, {299, 0}, {0, 259}, {137, 71}};
    for (const auto& spot : spots) {
      for (int bit = 0; bit < 16; ++bit) {
        RasterRgba16 r = opaque;
        r.pixel_mut(spot[0], spot[1]).a = uint16_t(0xFFFF & ~(1u << bit));
        ASSERT_TRUE(any_translucent_pixel(r)) << colour << " " << spot[0] << "," << spot[1] << " bit " << bit;
      }
    }
  }
}

TEST(FilterRaster, ChannelWriteBackClampsAndKeepsTheMargin) {
  RasterRgba16 base = RasterRgba16::filled(3, 1, Rgba16{7, 8, 9, 10});
  RasterRgba16 r = base;
  std::vector<float> p = {1.5f, -0.2f, std::numeric_limits<float>::quiet_NaN()};
  channel_from_plane(r, 1, p);
  EXPECT_EQ(r.pixel_at(0, 0), (Rgba16{7, 65535, 9, 10}));
  EXPECT_EQ(r.pixel_at(1, 0), (Rgba16{7, 0, 9, 10}));
  EXPECT_EQ(r.pixel_at(2, 0), (Rgba16{7, 0, 9, 10}));
  EXPECT_EQ(r.pixel_at(3, 0), (Rgba16{7, 8, 9, 10}));  // outside the image
  EXPECT_EQ(base.pixel_at(0, 0), (Rgba16{7, 8, 9, 10}));  // the shared source tile is untouched
  RasterU16 m = mask_tiles_from_plane(3, 1, 65535, p);
  EXPECT_EQ(m.pixel_at(0, 0), 65535);
  EXPECT_EQ(m.pixel_at(1, 0), 0);
  EXPECT_EQ(m.pixel_at(5, 0), 65535);
}

TEST(FilterRaster, AddNoise) {
  RasterRgba16 in = opaque_layer(40, 30);
  EXPECT_EQ(pixels(apply_filter_full_resolution(Filter(Filter::Noise{0.0f, true, false}), in)), pixels(in));
  Filter mono(Filter::Noise{0.05f, false, true});
  std::vector<Rgba16> a = pixels(apply_filter_full_resolution(mono, in));
  EXPECT_EQ(a, pixels(apply_filter_full_resolution(mono, in)));  // no stored random state
  std::vector<Rgba16> src = pixels(in);
  int moved = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    float n = filter_noise(i % 40, i / 40, 1, false) * 0.05f;
    for (int c = 0; c < 3; ++c) ASSERT_EQ(a[i][c], quantize16(unorm16(src[i][c]) + n));
    EXPECT_EQ(a[i].a, src[i].a);
    moved += a[i].r != src[i].r;
  }
  EXPECT_GT(moved, 1000);
  // Colour noise uses keys 1, 2, 3.
  std::vector<Rgba16> c = pixels(apply_filter_full_resolution(Filter(Filter::Noise{0.05f, true, false}), in));
  EXPECT_EQ(c[77].b, quantize16(unorm16(src[77].b) + filter_noise(77 % 40, 77 / 40, 3, true) * 0.05f));
  RasterU16 mask = RasterU16::filled(5, 5, 30000);
  RasterU16 nm = noise_tiles_mask(mask, 0.1f, false);
  EXPECT_EQ(nm.pixel_at(2, 3), quantize16(unorm16(30000) + filter_noise(2, 3, 1, false) * 0.1f));
}

TEST(FilterRaster, StoppedFilterLeavesNothingBehind) {
  RasterRgba16 in = opaque_layer(300, 300);
  std::vector<Rgba16> before = pixels(in);
  for (const Filter& f : {Filter(Filter::Noise{0.2f, false, false}), Filter(Filter::Gaussian{5.0f}),
                          Filter(Filter::Median{2.0f}), Filter(Filter::Maximum{3.0f})}) {
    RasterRgba16 out = in_cancelled_job([&] { return apply_filter_full_resolution(f, in); });
    EXPECT_EQ(pixels(in), before) << int(f.tag());
    if (f.tag() == 4) {  // skipped noise tiles stay transparent
      for (const Rgba16& p : pixels(out)) ASSERT_EQ(p, Rgba16{});
    }
  }
}

TEST(SelectionMix, EmptyFullPartialAndMismatched) {
  const uint64_t w = 300, h = 20;  // two tiles
  RasterRgba16 u = RasterRgba16::filled(w, h, Rgba16{10000, 20000, 30000, 65535});
  RasterRgba16 f = RasterRgba16::filled(w, h, Rgba16{50000, 0, 30000, 5535});
  RasterU16 none = RasterU16::filled(w, h, 0), all = RasterU16::filled(w, h, 65535);
  RasterRgba16 r0 = mix_filtered_by_selection(u, f, none);
  RasterRgba16 r1 = mix_filtered_by_selection(u, f, all);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(r0.tiles[i].same_buffer(u.tiles[i]));
    EXPECT_TRUE(r1.tiles[i].same_buffer(f.tiles[i]));
  }
  RasterRgba16 r2 = mix_filtered_by_selection(u, f, RasterU16::filled(w + 1, h, 0));
  EXPECT_TRUE(r2.tiles[0].same_buffer(f.tiles[0]));
  // A partly selected tile: u + (f - u) * s per channel, alpha included; a fully selected one is kept.
  RasterU16 half = RasterU16::filled(w, h, 65535);
  half.pixel_mut(3, 4) = 16384;
  RasterRgba16 r3 = mix_filtered_by_selection(u, f, half);
  EXPECT_TRUE(r3.tiles[1].same_buffer(f.tiles[1]));
  float s = 16384.0f / 65535.0f;
  Rgba16 p = r3.pixel_at(3, 4);
  EXPECT_EQ(p.r, quantize16(unorm16(10000) + (unorm16(50000) - unorm16(10000)) * s));
  EXPECT_EQ(p.g, quantize16(unorm16(20000) + (0.0f - unorm16(20000)) * s));
  EXPECT_EQ(p.b, 30000);
  EXPECT_EQ(p.a, quantize16(1.0f + (unorm16(5535) - 1.0f) * s));
  EXPECT_EQ(r3.pixel_at(4, 4), f.pixel_at(4, 4));
  // Shared tiles are kept whatever the mask says.
  EXPECT_EQ(mix_tile_by_selection(u, u, none, 0).kind, TileMix::Kind::Keep);
  EXPECT_EQ(mix_tile_by_selection(u, f, none, 0).kind, TileMix::Kind::Unfiltered);
}

}  // namespace
