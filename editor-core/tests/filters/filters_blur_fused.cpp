// Gaussian Blur, High Pass and Unsharp Mask blur the colour (and alpha) planes side by side, reading the layer in
// the row pass and writing pixels in the column pass. They must give exactly what the plane steps give one after
// another: each plane built from its channel, blurred by the named passes (the row passes written out plainly
// here, one row at a time), unpremultiplied, combined and written back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "filters/filters.h"
#include "raster/raster.h"

namespace {

size_t clampi(ptrdiff_t v, size_t n) { return v < 0 ? 0 : (size_t(v) >= n ? n - 1 : size_t(v)); }

// The exact kernel along one row at a time: the terms added in tap order from k[0] x the leftmost sample.
void plain_kernel_rows(std::vector<float>& p, size_t w, size_t h, const std::vector<float>& k) {
  const ptrdiff_t R = ptrdiff_t(k.size() / 2);
  std::vector<float> row(w);
  for (size_t y = 0; y < h; ++y) {
    float* in = p.data() + y * w;
    for (size_t x = 0; x < w; ++x) {
      float a = k[0] * in[clampi(ptrdiff_t(x) - R, w)];
      for (size_t j = 1; j < k.size(); ++j) a += k[j] * in[clampi(ptrdiff_t(x + j) - R, w)];
      row[x] = a;
    }
    std::memcpy(in, row.data(), w * sizeof(float));
  }
}

// The three running-sum box means along one row at a time.
void plain_box_rows(std::vector<float>& p, size_t w, size_t h, const std::array<size_t, 3>& radii) {
  std::vector<float> in(w), out(w);
  for (size_t y = 0; y < h; ++y) {
    std::memcpy(in.data(), p.data() + y * w, w * sizeof(float));
    for (size_t r : radii) {
      const ptrdiff_t rr = ptrdiff_t(r);
      const float inv = 1.0f / float(2 * r + 1);
      float s = 0.0f;
      for (ptrdiff_t k = -rr; k <= rr; ++k) s += in[clampi(k, w)];
      for (size_t x = 0; x < w; ++x) {
        out[x] = s * inv;
        s = (s + in[clampi(ptrdiff_t(x) + rr + 1, w)]) - in[clampi(ptrdiff_t(x) - rr, w)];
      }
      std::swap(in, out);
    }
    std::memcpy(p.data() + y * w, in.data(), w * sizeof(float));
  }
}

// The blur as its named passes: rows, then the column passes through a scratch plane.
void plain_blur(std::vector<float>& p, size_t w, size_t h, float sigma) {
  if (!(sigma >= 0.2f)) return;
  std::vector<float> s(p.size());
  if (sigma <= 3.0f) {
    const std::vector<float> k = gaussian_kernel(sigma);
    plain_kernel_rows(p, w, h, k);
    kernel_pass_columns(p.data(), s.data(), w, h, k);
    p = s;
    return;
  }
  const std::array<size_t, 3> r = gaussian_box_radii(sigma);
  plain_box_rows(p, w, h, r);
  box_pass_columns(p.data(), s.data(), w, h, r[0]);
  box_pass_columns(s.data(), p.data(), w, h, r[1]);
  box_pass_columns(p.data(), s.data(), w, h, r[2]);
  p = s;
}

// The plane steps of the blur filters, one plane at a time.
RasterRgba16 plain_filter(const Filter& f, float sigma, const RasterRgba16& in) {
  const size_t w = in.width, h = in.height, n = w * h;
  const bool combines = f.tag() != Filter(Filter::Gaussian{}).tag();
  const bool translucent = any_translucent_pixel(in);
  RasterRgba16 out = in;
  std::vector<float> a(n), p(n), o(n);
  if (translucent) {
    plane_from_alpha(in, a);
    plain_blur(a, w, h, sigma);
  }
  for (int c = 0; c < 3; ++c) {
    plane_from_channel(in, c, o);
    if (translucent)
      plane_from_channel_premultiplied(in, c, p);
    else
      p = o;
    plain_blur(p, w, h, sigma);
    if (translucent) unpremultiply_plane(p, a);
    if (combines) combine_filtered_plane(f, p, o);
    channel_from_plane(out, c, p);
  }
  if (translucent && !combines) channel_from_plane(out, 3, a);
  return out;
}

// Every sample of every tile, the margins of edge tiles included.
void expect_same_tiles(const RasterRgba16& got, const RasterRgba16& want, const std::string& what) {
  ASSERT_EQ(got.tiles.size(), want.tiles.size()) << what;
  for (size_t t = 0; t < got.tiles.size(); ++t)
    ASSERT_EQ(std::memcmp(got.tiles[t].data(), want.tiles[t].data(), TILE_SAMPLES * sizeof(Rgba16)), 0)
        << what << " tile " << t;
}

// 16-bit extremes beside ordinary values; alpha 0, 1 and full beside partial coverage when translucent.
RasterRgba16 awkward_layer(uint64_t w, uint64_t h, bool translucent) {
  RasterRgba16 r = from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    const uint64_t k = (x * 7919 + y * 104729) % 97;
    const auto v = [&](int c) -> uint16_t {
      const uint64_t m = (k + uint64_t(c) * 31) % 97;
      return m < 20 ? 0 : m < 40 ? 65535 : uint16_t((x * 977 + y * 331 + uint64_t(c) * 12345) % 65536);
    };
    uint16_t a = 65535;
    if (translucent) a = k < 15 ? 0 : k < 25 ? 1 : k < 60 ? 65535 : uint16_t(k * 673);
    return Rgba16{v(0), v(1), v(2), a};
  });
  // Edge tiles carry something outside the image, which must stay as it is.
  for (size_t t = 0; t < r.tiles.size(); ++t) r.tiles[t].make_mut()[TILE_SAMPLES - 1] = Rgba16{1, 2, 3, 4};
  return r;
}

}  // namespace

TEST(BlurFilters, EqualThePlaneStepsBitForBit) {
  struct Size {
    uint64_t w, h;
  } sizes[] = {{1, 1}, {1, 300}, {300, 1}, {257, 3}, {513, 260}, {17, 600}};
  const float sigmas[] = {0.1f, 0.2f, 1.0f, 3.0f, 3.01f, 20.0f, 100.0f};
  for (const Size& s : sizes) {
    for (bool translucent : {false, true}) {
      const RasterRgba16 in = awkward_layer(s.w, s.h, translucent);
      for (float sigma : sigmas) {
        for (const Filter& f : {Filter(Filter::Gaussian{sigma}), Filter(Filter::HighPass{sigma}),
                                Filter(Filter::Unsharp{1.7f, sigma, 0.02f})}) {
          const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + (translucent ? " alpha" : "") +
                                   " sigma " + std::to_string(sigma) + " filter " + std::to_string(int(f.tag()));
          expect_same_tiles(apply_filter_full_resolution(f, in), plain_filter(f, sigma, in), what);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(BlurFilters, NamedRowPassesEqualThePlainRowByRowForm) {
  // The row passes as the blur of a bare plane runs them (several rows side by side), against one row at a time.
  for (size_t w : {1, 3, 4, 17, 600}) {
    const size_t h = 37;
    std::vector<float> p(w * h);
    for (size_t i = 0; i < p.size(); ++i) p[i] = float((i * 2654435761u) % 1000) / 999.0f;
    for (float sigma : {0.7f, 2.5f, 5.0f, 60.0f}) {
      std::vector<float> got = p, want = p;
      if (sigma <= 3.0f) {
        const std::vector<float> k = gaussian_kernel(sigma);
        kernel_pass_rows(p.data(), got.data(), w, h, k);
        plain_kernel_rows(want, w, h, k);
      } else {
        box_pass_rows(got.data(), w, h, gaussian_box_radii(sigma));
        plain_box_rows(want, w, h, gaussian_box_radii(sigma));
      }
      ASSERT_EQ(got, want) << w << " wide, sigma " << sigma;
      got = p;
      want = p;
      gaussian_blur_plane(got, w, h, sigma);
      plain_blur(want, w, h, sigma);
      ASSERT_EQ(got, want) << w << " wide, sigma " << sigma << " whole blur";
    }
  }
}
