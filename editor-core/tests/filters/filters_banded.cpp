// Median and motion blur work in bands of rows in place; they must give exactly the samples of the whole-plane
// computation they replace, on planes that span many bands and on multi-tile layers of odd sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "base/numeric.h"
#include "filters/filters.h"
#include "filters/whole_plane_kernels.h"
#include "raster/raster.h"

namespace {

std::vector<float> noisy_plane(size_t w, size_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.1f, 1.1f);
  std::vector<float> p(w * h);
  for (float& v : p) v = d(rng);
  return p;
}

// Bit for bit, so that a NaN kept in place compares equal to itself.
size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
  return a.size();
}

struct Size {
  size_t w, h;
};

TEST(BandedKernels, MedianEqualsTheWholePlaneComputation) {
  // Many bands, radii wider than a band and taller than the plane, single rows and columns.
  const Size sizes[] = {{301, 203}, {150, 7}, {7, 150}, {1, 90}, {90, 1}};
  for (const Size s : sizes) {
    std::vector<float> p = noisy_plane(s.w, s.h, 3);
    p[s.w * s.h / 2] = std::numeric_limits<float>::quiet_NaN();
    for (size_t r : {1u, 3u, 40u, 250u}) {
      std::vector<float> got = p, want = p;
      median_filter(got, s.w, s.h, r);
      whole_plane::median(want, s.w, s.h, r);
      const size_t at = first_difference(got, want);
      ASSERT_EQ(at, got.size()) << s.w << "x" << s.h << " r " << r << " sample " << at;
    }
  }
}

TEST(BandedKernels, MotionBlurEqualsTheWholePlaneComputation) {
  // Directions on both sides of the row/column switch at 45 degrees, shears longer than the plane is tall,
  // lengths from one sample to far beyond the plane.
  const Size sizes[] = {{301, 203}, {203, 301}, {5, 300}, {300, 5}, {1, 90}, {90, 1}};
  const float angles[] = {0.0f, 10.0f, -30.0f, 45.0f, -45.0f, 46.0f, 60.0f, 89.5f, 90.0f, -90.0f, 135.0f, 179.0f};
  for (const Size s : sizes) {
    const std::vector<float> p = noisy_plane(s.w, s.h, 4);
    for (float angle : angles)
      for (float d : {1.0f, 7.5f, 40.0f, 1e6f}) {
        std::vector<float> got = p, want = p;
        Filter(Filter::Motion{angle, d}).apply_to_plane(got, s.w, s.h);
        whole_plane::motion(want, s.w, s.h, angle, d);
        const size_t at = first_difference(got, want);
        ASSERT_EQ(at, got.size()) << s.w << "x" << s.h << " angle " << angle << " length " << d << " sample " << at;
      }
  }
}

TEST(BandedKernels, MultiTileLayersEqualTheirWholePlaneSteps) {
  // Three by two tiles with partial edge tiles; opaque, and translucent (filtered premultiplied, divided by the
  // filtered alpha).
  const uint64_t w = 517, h = 263;
  const size_t n = w * h;
  auto pattern = [](uint64_t x, uint64_t y, uint64_t k) {
    return uint16_t((x * 977 + y * 331 + k * 12345 + ((x / 37 + y / 23) % 3) * 20000) % 65536);
  };
  const RasterRgba16 opaque = from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    return Rgba16{pattern(x, y, 0), pattern(x, y, 1), pattern(x, y, 2), 65535};
  });
  const RasterRgba16 translucent = from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    return Rgba16{pattern(x, y, 0), pattern(x, y, 1), pattern(x, y, 2), uint16_t(x < 30 ? 0 : 20000 + y * 150)};
  });
  struct Case {
    Filter f;
    std::function<void(std::vector<float>&)> whole;
  };
  const Case cases[] = {
      {Filter(Filter::Median{2.0f}), [&](std::vector<float>& p) { whole_plane::median(p, w, h, 2); }},
      {Filter(Filter::Median{9.0f}), [&](std::vector<float>& p) { whole_plane::median(p, w, h, 9); }},
      {Filter(Filter::Motion{30.0f, 12.0f}), [&](std::vector<float>& p) { whole_plane::motion(p, w, h, 30, 12); }},
      {Filter(Filter::Motion{-70.0f, 20.0f}), [&](std::vector<float>& p) { whole_plane::motion(p, w, h, -70, 20); }},
  };
  for (const RasterRgba16* in : {&opaque, &translucent}) {
    const bool see_through = in == &translucent;
    for (const Case& c : cases) {
      const std::vector<Rgba16> got = apply_filter_full_resolution(c.f, *in).to_vec();
      std::vector<float> a(n), p(n);
      plane_from_alpha(*in, a);
      c.whole(a);
      for (int ch = 0; ch < 3; ++ch) {
        if (see_through)
          plane_from_channel_premultiplied(*in, ch, p);
        else
          plane_from_channel(*in, ch, p);
        c.whole(p);
        if (see_through) unpremultiply_plane(p, a);
        for (size_t i = 0; i < n; ++i)
          ASSERT_EQ(got[i][ch], quantize16(p[i])) << "filter " << int(c.f.tag()) << " channel " << ch << " pixel " << i;
      }
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(got[i].a, see_through ? quantize16(a[i]) : 65535) << i;
    }
  }
}

}  // namespace
