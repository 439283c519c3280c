// Gaussian Blur, High Pass and Unsharp Mask blur the colour (and alpha) planes side by side, reading the layer in
// the row pass and writing pixels in the column pass. They must give exactly what the plane steps give one after
// another: each plane built from its channel, blurred by the named passes (the row passes written out plainly
// here, one row at a time), unpremultiplied, combined and written back.
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "filters/filter_kernels_impl.h"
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
  // Edge tiles carry something outside the image, which must stay as it is: in the corner, and past the right or
  // bottom edge in the first row or column.
  for (size_t t = 0; t < r.tiles.size(); ++t) {
    Rgba16* px = r.tiles[t].make_mut();
    px[TILE_SAMPLES - 1] = Rgba16{1, 2, 3, 4};
    if ((t % r.tiles_x + 1) * TILE_SIDE > w) px[TILE_SIDE - 1] = Rgba16{5, 6, 7, 8};
    if ((t / r.tiles_x + 1) * TILE_SIDE > h) px[TILE_SAMPLES - TILE_SIDE] = Rgba16{9, 10, 11, 12};
  }
  return r;
}

using filter_impl::BlurIsa;

// Every instruction-set level of the inner loops this processor runs, the baseline first.
std::vector<BlurIsa> runnable_levels() {
  std::vector<BlurIsa> levels;
  for (BlurIsa isa : {BlurIsa::Sse2, BlurIsa::Avx2, BlurIsa::Avx512})
    if (filter_impl::blur_isa_supported(isa)) levels.push_back(isa);
  return levels;
}

std::string level_name(BlurIsa isa) {
  return isa == BlurIsa::Avx512 ? "avx512" : isa == BlurIsa::Avx2 ? "avx2" : "sse2";
}

// Samples the sums must carry as the plain code does: -0, subnormals, 0 and 1, NaN and infinities.
constexpr float INF = std::numeric_limits<float>::infinity(), NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float ODD_SAMPLES[] = {-0.0f, 1e-40f, 0.0f, 1.0f, NOT_A_NUMBER, INF, -INF, 1e-38f};

// The same bits, or both NaN (whose payload the instruction levels need not agree on).
bool same_bits(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y || (std::isnan(a) && std::isnan(b));
}

}  // namespace

TEST(BlurFilters, EveryInstructionSetLevelEqualsThePlaneSteps) {
  // Widths around the vector widths (4, 8, 16 lanes) and the 256-column strips, heights below and above the
  // column passes' blocks (128 rows, 2 r + 1 at sigma 100) and the exact kernel's bands (512 rows), 1-pixel
  // layers.
  struct Size {
    uint64_t w, h;
  // Layers taller than the box passes' ring of rows: it wraps several times between the two directions.
  } sizes[] = {{1, 1},     {7, 130},   {15, 9},   {23, 1},   {263, 131}, {513, 40},
               {9, 650},   {300, 513}, {262, 265}, {31, 1500}};
  const float sigmas[] = {0.1f, 1.0f, 2.5f, 3.01f, 20.0f, 100.0f};
  const std::vector<BlurIsa> levels = runnable_levels();
  if (levels.size() < 3) std::printf("only %zu instruction-set levels run here\n", levels.size());
  for (BlurIsa isa : levels) {
    const filter_impl::BlurKernels& k = filter_impl::blur_kernels(isa);
    ASSERT_EQ(k.isa, isa);
    for (const Size& s : sizes) {
      for (bool translucent : {false, true}) {
        const RasterRgba16 in = awkward_layer(s.w, s.h, translucent);
        for (float sigma : sigmas) {
          for (const Filter& f : {Filter(Filter::Gaussian{sigma}), Filter(Filter::HighPass{sigma}),
                                  Filter(Filter::Unsharp{1.7f, sigma, 0.02f})}) {
            const std::string what = level_name(isa) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                                     (translucent ? " alpha" : "") + " sigma " + std::to_string(sigma) +
                                     " filter " + std::to_string(int(f.tag()));
            expect_same_tiles(filter_impl::apply_blur_filter(f, sigma, in, k), plain_filter(f, sigma, in), what);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// blur_planes over one float plane with the given level's kernels, written over in place or stored elsewhere
// (and then loaded by whole rows or by parts of rows, as the tile loads do), against the plain passes. Bits must be equal, or both NaN: which operand's NaN an addition passes on depends on
// the order the compiler gives a commutative operation, so the payload is no part of the result.
static void expect_plane_blur_as_plain(const std::vector<float>& p, size_t w, size_t h, float sigma, BlurIsa isa,
                                const std::string& what) {
  std::vector<float> want = p;
  plain_blur(want, w, h, sigma);
  for (int mode = 0; mode < 3; ++mode) {
    const bool in_place = mode == 0;
    std::vector<float> plane = p, out(p.size());
    std::vector<float>& dst = in_place ? plane : out;
    filter_impl::BlurRows io;
    io.stores_into_planes = in_place;
    io.load = [&](size_t y, float* const* rows) { std::memcpy(rows[0], p.data() + y * w, w * sizeof(float)); };
    if (mode == 2) {
      // The planes are not needed then: a null plane shows any use.
      if (!filter_impl::blur_uses_planes(sigma, io)) plane.clear();
      io.load_part = [&](size_t y, size_t x0, size_t n, float* const* rows) {
        ASSERT_LE(x0 + n, w);
        std::memcpy(rows[0], p.data() + y * w + x0, n * sizeof(float));
      };
    }
    io.store = [&](size_t y, size_t x0, size_t n, const float* const* rows) {
      std::memcpy(dst.data() + y * w + x0, rows[0], n * sizeof(float));
    };
    float* planes[1] = {plane.empty() ? nullptr : plane.data()};
    filter_impl::blur_planes(planes, w, h, sigma, io, filter_impl::blur_kernels(isa));
    for (size_t i = 0; i < p.size(); ++i) {
      uint32_t a, b;
      std::memcpy(&a, &dst[i], 4);
      std::memcpy(&b, &want[i], 4);
      ASSERT_TRUE(a == b || (std::isnan(dst[i]) && std::isnan(want[i])))
          << what << (in_place ? " in place" : mode == 2 ? " by parts" : "") << " sample " << i << ": " << dst[i] << " vs " << want[i];
    }
  }
}

TEST(BlurFilters, EveryLevelBlursPlanesAsThePlainPassesNonFiniteSamplesToo) {
  // Every case with finite samples (-0 and a subnormal among them) and again with NaN and infinities, which
  // spread through the running sums and weighted sums as in the plain passes (a NaN covers most of a small
  // plane, so alone it would hide the finite samples).
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    size_t w, h;
    float sigma;
  } cases[] = {{37, 140, 1.3f}, {300, 21, 2.9f}, {19, 300, 8.0f}, {270, 150, 40.0f}, {1, 9, 5.0f},
               {40, 700, 100.0f}, {520, 530, 3.0f}, {3, 5, 2.0f}, {1, 1, 1.0f}, {2, 514, 0.7f},
               // The exact kernel's rows made 16 at a time and its outputs 8 at a time: heights a row either side
               // of those blocks, of a tile's height and of the 512-row bands, the fewest taps and the most.
               {262, 17, 0.3f}, {5, 257, 3.0f}, {257, 264, 2.0f}, {1, 31, 0.3f}, {9, 7, 3.0f},
               {5, 513, 3.0f}, {257, 520, 2.0f}, {3, 1025, 0.3f}, {270, 511, 1.0f},
               // Column windows larger than the nearest cache, the strips made 64 rows of a plane at a time:
               // heights a row past a run and within one, beside narrow strips.
               {300, 257, 100.0f}, {256, 385, 130.0f}, {260, 700, 150.0f}};
  for (BlurIsa isa : runnable_levels()) {
    for (const Case& c : cases) {
      std::vector<float> p(c.w * c.h);
      for (size_t i = 0; i < p.size(); ++i) p[i] = float((i * 2654435761u) % 1000) / 999.0f;
      p[0] = -0.0f;
      p[p.size() / 5] = 1e-40f;
      const std::string what = level_name(isa) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " sigma " +
                               std::to_string(c.sigma);
      expect_plane_blur_as_plain(p, c.w, c.h, c.sigma, isa, what);
      if (HasFatalFailure()) return;
      p[p.size() / 3] = nan;
      p[p.size() / 2] = inf;
      p[p.size() - 1] = -inf;
      expect_plane_blur_as_plain(p, c.w, c.h, c.sigma, isa, what + " non-finite");
      if (HasFatalFailure()) return;
    }
  }
}

TEST(BlurFilters, EveryLevelConvertsSamplesAsTheScalarSteps) {
  // Every 16-bit value in and out, and the fractions at quantize16's edges: NaN, infinities, -0, below 0 and
  // above 1, and values whose scaled form lands on or beside a half.
  std::vector<Rgba16> px;
  for (uint32_t v = 0; v < 65536; ++v)
    px.push_back(Rgba16{uint16_t(v), uint16_t(65535 - v), uint16_t(v * 7), uint16_t(v * 13)});
  px.resize(px.size() + 13, Rgba16{65535, 0, 1, 65534});
  std::vector<float> f = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::infinity(), -0.0f, 0.0f, -1e-30f, 1e-40f, 1.0f,
                          std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 2.0f, -5.0f};
  for (uint32_t v = 0; v < 65536; ++v) {
    const float half = (float(v) + 0.5f) / 65535.0f;
    f.push_back(half);
    f.push_back(std::nextafter(half, 0.0f));
    f.push_back(std::nextafter(half, 1.0f));
    f.push_back(float(v) / 65535.0f);
  }
  f.resize(f.size() + 5, 0.25f);
  for (BlurIsa isa : runnable_levels()) {
    const filter_impl::BlurKernels& k = filter_impl::blur_kernels(isa);
    for (size_t n : {px.size(), size_t{1}, size_t{7}, size_t{15}, size_t{17}}) {
      std::vector<float> got(4 * n), want(4 * n);
      float* g[4] = {got.data(), got.data() + n, got.data() + 2 * n, got.data() + 3 * n};
      EXPECT_FALSE(k.fractions(px.data(), n, g)) << level_name(isa) << " " << n;
      for (size_t x = 0; x < n; ++x)
        for (int c = 0; c < 3; ++c) want[c * n + x] = float(px[x][c]) / 65535.0f;
      ASSERT_EQ(std::memcmp(got.data(), want.data(), 3 * n * sizeof(float)), 0) << level_name(isa) << " " << n;
      // Whether every alpha is full comes with the fractions: one translucent pixel, first, in the middle or
      // among the last few (past the whole vectors), is seen, whichever of the alpha's bits is clear.
      std::vector<Rgba16> opaque(px.begin(), px.begin() + ptrdiff_t(n));
      for (Rgba16& p : opaque) p.a = 65535;
      EXPECT_TRUE(k.fractions(opaque.data(), n, g)) << level_name(isa) << " " << n;
      for (size_t at : {size_t{0}, n / 2, n - 1})
        for (uint16_t a : {uint16_t{65534}, uint16_t{32767}, uint16_t{0}}) {
          opaque[at].a = a;
          EXPECT_FALSE(k.fractions(opaque.data(), n, g)) << level_name(isa) << " " << n << " at " << at << " alpha " << a;
          opaque[at].a = 65535;
        }
      k.premultiplied_fractions(px.data(), n, g);
      for (size_t x = 0; x < n; ++x) {
        const float a = float(px[x].a) / 65535.0f;
        for (int c = 0; c < 3; ++c) want[c * n + x] = (float(px[x][c]) / 65535.0f) * a;
        want[3 * n + x] = a;
      }
      ASSERT_EQ(std::memcmp(got.data(), want.data(), 4 * n * sizeof(float)), 0) << level_name(isa) << " " << n;
    }
    for (size_t n : {f.size(), size_t{1}, size_t{12}, size_t{31}}) {
      // The three colours read the same values shifted, so each value meets every lane position and channel.
      const float* rows[3] = {f.data(), f.data() + 1, f.data() + 2};
      const size_t m = std::min(n, f.size() - 2);
      std::vector<Rgba16> got(m), want(m);
      for (size_t x = 0; x < m; ++x)
        want[x] = Rgba16{quantize16(rows[0][x]), quantize16(rows[1][x]), quantize16(rows[2][x]), 65535};
      // Streamed out or stored, into a buffer on a vector's boundary and one a pixel past it.
      std::vector<Rgba16> buf(m + 10);
      const size_t lead = (64 - reinterpret_cast<uintptr_t>(buf.data()) % 64) % 64 / sizeof(Rgba16);
      const Rgba16 guard{1, 2, 3, 4};
      const auto expect_written = [&](const std::string& kind, const std::function<void(Rgba16*, bool)>& write) {
        for (bool stream : {false, true})
          for (size_t skew : {0, 1}) {
            std::fill(buf.begin(), buf.end(), guard);
            Rgba16* to = buf.data() + lead + skew;
            write(to, stream);
            _mm_sfence();
            const std::string what = level_name(isa) + kind + " " + std::to_string(m) +
                                     (stream ? " streamed" : "") + " skew " + std::to_string(skew);
            ASSERT_EQ(std::memcmp(to, want.data(), m * sizeof(Rgba16)), 0) << what;
            ASSERT_EQ(std::memcmp(to + m, &guard, sizeof guard), 0) << what;
          }
      };
      expect_written("", [&](Rgba16* to, bool stream) { k.opaque_pixels(rows, m, to, stream); });
      if (HasFatalFailure()) return;
      // The same values as premultiplied colours over alphas that are by turns the awkward values themselves and
      // ordinary fractions: alphas at and beside the 0.000001 below which a colour is 0, 0, -0, NaN, infinities.
      const float limit = 0.000001f;
      const float odd[] = {limit, std::nextafter(limit, 0.0f), std::nextafter(limit, 1.0f), 0.0f, -0.0f,
                           std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -1.0f, 1e-40f, 1.0f, 0.5f, 3e-6f};
      std::vector<float> alpha(m);
      for (size_t x = 0; x < m; ++x) alpha[x] = x % 3 == 0 ? odd[(x / 3) % std::size(odd)] : f[(x * 7919) % f.size()];
      const float* premultiplied[4] = {rows[0], rows[1], rows[2], alpha.data()};
      for (size_t x = 0; x < m; ++x) {
        for (int c = 0; c < 3; ++c) want[x][c] = quantize16(filter_impl::unpremultiplied(rows[c][x], alpha[x]));
        want[x].a = quantize16(alpha[x]);
      }
      expect_written(" translucent",
                     [&](Rgba16* to, bool stream) { k.translucent_pixels(premultiplied, m, to, stream); });
      if (HasFatalFailure()) return;
      // The same blurred values combined with every 16-bit source value by High Pass and by Unsharp Mask (a
      // threshold some differences pass and some do not), opaque and unpremultiplied first.
      std::vector<Rgba16> src(m);
      for (size_t x = 0; x < m; ++x) src[x] = px[(x * 13) % px.size()];
      for (const Filter& fl : {Filter(Filter::HighPass{2.0f}), Filter(Filter::Unsharp{1.7f, 2.0f, 0.02f})}) {
        const filter_impl::CombineRule rule = filter_impl::CombineRule::of(fl);
        for (bool translucent : {false, true}) {
          k.combined_pixels(premultiplied, src.data(), m, translucent, rule.kind == filter_impl::CombineRule::HighPass,
                            rule.amount, rule.threshold, got.data());
          for (size_t x = 0; x < m; ++x) {
            for (int c = 0; c < 3; ++c) {
              const float v = translucent ? filter_impl::unpremultiplied(rows[c][x], alpha[x]) : rows[c][x];
              want[x][c] = quantize16(rule(float(src[x][c]) / 65535.0f, v));
            }
            want[x].a = src[x].a;
          }
          ASSERT_EQ(std::memcmp(got.data(), want.data(), m * sizeof(Rgba16)), 0)
              << level_name(isa) << " " << m << " rule " << int(rule.kind) << (translucent ? " translucent" : "");
        }
      }
    }
  }
}

TEST(BlurFilters, EveryLevelLaysSixteenRowsOfPixelsSideBySideAsFractions) {
  // Rows of every 16-bit value, some rows missing (black, and no part of the alpha test), runs starting at and
  // past the rows' first pixel, lengths around the pixels one vector holds at each level, read with the rest of
  // the row or with nothing past the run, a stride wider than the 16 lanes; a translucent pixel in the run is
  // seen, and one beside it is not. The premultiplied form, with alphas of every value, gives what
  // premultiplied_fractions gives row by row.
  constexpr size_t L = 16, W = 70;
  std::vector<Rgba16> px(L * W);
  for (size_t i = 0; i < px.size(); ++i) {
    const uint32_t v = uint32_t(i * 2654435761u);
    px[i] = Rgba16{uint16_t(v), uint16_t(v >> 16), uint16_t(v * 7 + i), 65535};
  }
  for (BlurIsa isa : runnable_levels()) {
    const filter_impl::BlurKernels& k = filter_impl::blur_kernels(isa);
    for (size_t step : {L, size_t{20}})
      for (size_t present : {L, size_t{5}, size_t{1}})
        for (size_t first : {size_t{0}, size_t{3}, size_t{62}})
          for (size_t n : {size_t{1}, size_t{2}, size_t{6}, size_t{7}, size_t{8}, size_t{9}, size_t{16}, size_t{17},
                           W})
            for (bool whole_row : {true, false}) {
              if (first + n > W) continue;
              const size_t readable = whole_row ? W : first + n;
              const std::string what = level_name(isa) + " step " + std::to_string(step) + " rows " +
                                       std::to_string(present) + " first " + std::to_string(first) + " n " +
                                       std::to_string(n) + " readable " + std::to_string(readable);
              std::array<const Rgba16*, L> rows{};
              for (size_t l = 0; l < present; ++l) rows[(l * 7) % L] = px.data() + ((l * 7) % L) * W;
              std::vector<float> got(4 * n * step, -7.0f);
              float* lanes[4] = {got.data(), got.data() + n * step, got.data() + 2 * n * step,
                                 got.data() + 3 * n * step};
              EXPECT_TRUE(k.lanes_from_pixels(rows.data(), rows.data(), first, n, readable, lanes, step)) << what;
              for (size_t c = 0; c < 3; ++c)
                for (size_t x = 0; x < n; ++x)
                  for (size_t l = 0; l < L; ++l) {
                    const float want = rows[l] ? float(rows[l][first + x][c]) / 65535.0f : 0.0f;
                    ASSERT_TRUE(same_bits(lanes[c][x * step + l], want)) << what << " c " << c << " x " << x << " l " << l;
                  }
              // Premultiplied, as premultiplied_fractions makes them from the same pixels with every alpha.
              for (size_t i = 0; i < px.size(); ++i) px[i].a = uint16_t(i * 40503u);
              k.premultiplied_lanes_from_pixels(rows.data(), rows.data(), first, n, readable, lanes, step);
              for (size_t l = 0; l < L; ++l) {
                std::vector<float> want(4 * n, 0.0f);
                float* planes[4] = {want.data(), want.data() + n, want.data() + 2 * n, want.data() + 3 * n};
                if (rows[l]) {
                  k.premultiplied_fractions(rows[l] + first, n, planes);
                } else {
                  std::fill_n(planes[3], n, 1.0f);
                }
                for (size_t c = 0; c < 4; ++c)
                  for (size_t x = 0; x < n; ++x)
                    ASSERT_TRUE(same_bits(lanes[c][x * step + l], planes[c][x]))
                        << what << " premultiplied c " << c << " x " << x << " l " << l;
              }
              for (Rgba16& p : px) p.a = 65535;
              const size_t row = (present - 1) * 7 % L;
              for (size_t at : {first, first + n / 2, first + n - 1, first + n, first == 0 ? W - 1 : first - 1})
                for (uint16_t a : {uint16_t{65534}, uint16_t{0}}) {
                  if (at >= W) continue;
                  Rgba16& p = px[row * W + at];
                  p.a = a;
                  EXPECT_EQ(k.lanes_from_pixels(rows.data(), rows.data(), first, n, readable, lanes, step), at >= first + n || at < first)
                      << what << " at " << at << " alpha " << a;
                  p.a = 65535;
                }
            }
  }
}

TEST(BlurFilters, EqualThePlaneStepsBitForBit) {
  struct Size {
    uint64_t w, h;
  } sizes[] = {{1, 1}, {1, 300}, {300, 1}, {257, 3}, {513, 260}, {17, 600}, {270, 1400}};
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

TEST(BlurFilters, EveryLevelPutsRowsSideBySideAndBack) {
  // Row counts below 16 leave rows out (read as zeros, never written); lengths around the vector widths; rows
  // aligned for the streaming stores and rows that are not; entries 16 floats apart and entries of several planes
  // side by side (the lanes between stay as they were).
  constexpr size_t L = 16;
  for (BlurIsa isa : runnable_levels()) {
    const filter_impl::BlurKernels& k = filter_impl::blur_kernels(isa);
    for (size_t n : {size_t{1}, size_t{3}, size_t{4}, size_t{8}, size_t{15}, size_t{16}, size_t{17}, size_t{40},
                     size_t{263}}) {
      for (size_t rows_used : {size_t{16}, size_t{1}, size_t{9}}) {
        for (bool stream : {false, true}) {
          for (size_t step : {L, 3 * L}) {
            // Row stride n + pad: a multiple of four floats when streaming, odd otherwise.
            const size_t stride = stream ? (n + 3) / 4 * 4 + 4 : n + 1;
            alignas(64) static float src[L * 300], back[L * 300], lanes[300 * 3 * L];
            for (size_t i = 0; i < L * stride; ++i) src[i] = float(i) * 0.5f - 7.0f;
            std::fill_n(back, L * stride, -1.0f);
            std::fill_n(lanes, n * step, -3.0f);
            const float* in[L] = {};
            float* out[L] = {};
            for (size_t l = 0; l < rows_used; ++l) {
              in[l] = src + l * stride;
              out[l] = back + l * stride;
            }
            const std::string what = level_name(isa) + " n " + std::to_string(n) + " rows " +
                                     std::to_string(rows_used) + (stream ? " streamed" : "") + " step " +
                                     std::to_string(step);
            k.lanes_from_rows(in, n, lanes, step);
            for (size_t x = 0; x < n; ++x)
              for (size_t l = 0; l < step; ++l)
                ASSERT_EQ(lanes[x * step + l], l >= L ? -3.0f : l < rows_used ? src[l * stride + x] : 0.0f)
                    << what << " x " << x << " lane " << l;
            k.rows_from_lanes(lanes, n, step, out, stream);
            _mm_sfence();
            for (size_t l = 0; l < L; ++l)
              for (size_t x = 0; x < stride; ++x)
                ASSERT_EQ(back[l * stride + x], l < rows_used && x < n ? src[l * stride + x] : -1.0f)
                    << what << " row " << l << " x " << x;
          }
        }
      }
    }
  }
}

TEST(BlurFilters, EveryLevelRunsTheRowBoxPassesOfSeveralPlanesAsOneRowAtATime) {
  // The three box passes along 16 rows of up to four planes side by side, written elsewhere and over the input,
  // against the running sums of one row at a time: widths shorter than a radius, than all three together, and
  // long ones; a zero radius; radii far apart (the first the largest only with a second buffer, and in place as
  // large as it may be, where the first pass's leaving entry is the one the last writes); -0,
  // subnormals, 0 and 1, and again with NaN and infinities. Bits must be equal, or both NaN.
  constexpr size_t L = 16;
  struct Case {
    size_t width;
    std::array<size_t, 3> r;
  } cases[] = {{1, {2, 2, 3}},   {5, {2, 2, 3}},       {13, {2, 2, 3}},   {40, {0, 0, 1}},   {300, {19, 20, 20}},
               {90, {19, 20, 20}}, {700, {99, 99, 100}}, {150, {99, 99, 100}}, {64, {1, 30, 2}}, {57, {9, 0, 0}},
               {200, {40, 3, 5}}, {120, {7, 2, 3}}};
  for (bool non_finite : {false, true}) {
    for (const Case& c : cases) {
      for (size_t channels = 1; channels <= 4; ++channels) {
        const size_t step = channels * L, w = c.width;
        std::vector<float> in(w * step);
        for (size_t i = 0; i < in.size(); ++i) in[i] = float((i * 2654435761u) % 1000) / 999.0f;
        if (non_finite)
          for (size_t i = 0; i < in.size(); i += 89) in[i] = ODD_SAMPLES[(i / 89) % std::size(ODD_SAMPLES)];
        // One row at a time: lane l of plane p.
        std::vector<float> want(in.size());
        std::vector<float> row(w), next(w);
        for (size_t lane = 0; lane < step; ++lane) {
          for (size_t x = 0; x < w; ++x) row[x] = in[x * step + lane];
          for (size_t r : c.r) {
            const float inv = 1.0f / float(2 * r + 1);
            float s = 0.0f;
            for (ptrdiff_t k = -ptrdiff_t(r); k <= ptrdiff_t(r); ++k) s += row[clampi(k, w)];
            for (size_t x = 0; x < w; ++x) {
              next[x] = s * inv;
              s = (s + row[clampi(ptrdiff_t(x + r) + 1, w)]) - row[clampi(ptrdiff_t(x) - ptrdiff_t(r), w)];
            }
            std::swap(row, next);
          }
          for (size_t x = 0; x < w; ++x) want[x * step + lane] = row[x];
        }
        for (BlurIsa isa : runnable_levels()) {
          const filter_impl::BlurKernels& k = filter_impl::blur_kernels(isa);
          std::vector<float> ring(filter_impl::box_lanes_ring_floats(c.r.data(), channels));
          const bool may_overwrite = c.r[0] <= c.r[1] + c.r[2] + 2;
          // Without a feed, and fed in chunks shorter than the radii and longer: the input arrives only as asked
          // for (NaN until then), and each output is taken as it is handed on.
          for (size_t chunk : {size_t{0}, size_t{7}, size_t{64}}) {
            for (bool over : {false, true}) {
              if (over && !may_overwrite) continue;
              std::vector<float> a = chunk ? std::vector<float>(in.size(), NOT_A_NUMBER) : in, out(in.size(), -5.0f);
              float* dst = over ? a.data() : out.data();
              const std::string what = level_name(isa) + " width " + std::to_string(w) + " radii " +
                                       std::to_string(c.r[0]) + "," + std::to_string(c.r[1]) + "," +
                                       std::to_string(c.r[2]) + " planes " + std::to_string(channels) + " chunk " +
                                       std::to_string(chunk) + (over ? " in place" : "") +
                                       (non_finite ? " non-finite" : "");
              struct Fed {
                const std::vector<float>& in;
                float* a;
                const float* dst;
                size_t step, chunk, width, filled = 0, drained = 0;
                std::vector<float> taken;
                std::vector<std::string> faults;
                void fault(const char* what, size_t x0, size_t x1) {
                  faults.push_back(std::string(what) + " " + std::to_string(x0) + ".." + std::to_string(x1));
                }
              } fed{in, a.data(), dst, step, chunk, w, 0, 0, std::vector<float>(in.size(), -9.0f), {}};
              filter_impl::BoxLanesFeed feed;
              feed.context = &fed;
              feed.chunk = chunk;
              feed.fill = [](void* context, size_t x0, size_t x1) {
                Fed& f = *static_cast<Fed*>(context);
                if (x0 != f.filled || x1 <= x0 || (x1 % f.chunk != 0 && x1 != f.width)) f.fault("fill", x0, x1);
                std::memcpy(f.a + x0 * f.step, f.in.data() + x0 * f.step, (x1 - x0) * f.step * sizeof(float));
                f.filled = x1;
              };
              feed.drain = [](void* context, size_t x0, size_t x1) {
                Fed& f = *static_cast<Fed*>(context);
                if (x0 != f.drained || x1 <= x0 || (x1 - x0 != f.chunk && x1 != f.width)) f.fault("drain", x0, x1);
                std::memcpy(f.taken.data() + x0 * f.step, f.dst + x0 * f.step, (x1 - x0) * f.step * sizeof(float));
                f.drained = x1;
              };
              k.box_lanes(a.data(), dst, w, channels, c.r.data(), ring.data(), chunk ? &feed : nullptr);
              const float* got = dst;
              if (chunk) {
                ASSERT_TRUE(fed.faults.empty()) << what << ": " << fed.faults[0];
                ASSERT_EQ(fed.filled, w) << what;
                ASSERT_EQ(fed.drained, w) << what;
                got = fed.taken.data();
              }
              if (!over) {
                ASSERT_EQ(std::memcmp(a.data(), in.data(), in.size() * sizeof(float)), 0) << what << ": the input moved";
              }
              for (size_t i = 0; i < want.size(); ++i)
                ASSERT_TRUE(same_bits(got[i], want[i])) << what << " x " << i / step << " lane " << i % step << ": "
                                                   << got[i] << " vs " << want[i];
            }
          }
        }
      }
    }
  }
}

TEST(BlurFilters, EveryLevelFindsATranslucentPixelTheBlurMeetsLate) {
  // The blur starts as for an opaque layer unless a first look at some rows finds translucency, and starts again
  // when its loads meet a translucent pixel. Single translucent pixels in rows that look passes over (not a
  // multiple of 8 within their tile), far down the layer and at its very last pixel, alpha 0 and alpha just
  // below full, must give what the plane steps give for a translucent layer; an opaque layer stays as it was.
  struct Case {
    uint64_t w, h;
    std::vector<std::array<uint64_t, 3>> translucent;  // x, y, alpha
  } cases[] = {
      {300, 270, {{299, 269, 0}}},
      {513, 300, {{260, 261, 65534}}},
      {40, 700, {{3, 517, 1}, {39, 699, 30000}}},
      {263, 131, {}},
      {520, 300, {}},
  };
  for (BlurIsa isa : runnable_levels()) {
    const filter_impl::BlurKernels& k = filter_impl::blur_kernels(isa);
    for (const Case& c : cases) {
      RasterRgba16 in = awkward_layer(c.w, c.h, false);
      // The last sample of every tile is translucent; inside the image it is made opaque here.
      for (size_t t = 0; t < in.tiles.size(); ++t)
        if ((t / in.tiles_x + 1) * TILE_SIDE <= c.h && (t % in.tiles_x + 1) * TILE_SIDE <= c.w)
          in.tiles[t].make_mut()[TILE_SAMPLES - 1].a = 65535;
      for (const auto& [x, y, a] : c.translucent) {
        Rgba16* px = in.tiles[(y / TILE_SIDE) * in.tiles_x + x / TILE_SIDE].make_mut();
        px[(y % TILE_SIDE) * TILE_SIDE + x % TILE_SIDE].a = uint16_t(a);
      }
      ASSERT_EQ(any_translucent_pixel(in), !c.translucent.empty());
      for (float sigma : {0.1f, 1.0f, 2.5f, 20.0f, 100.0f}) {
        for (const Filter& f : {Filter(Filter::Gaussian{sigma}), Filter(Filter::Unsharp{1.7f, sigma, 0.02f})}) {
          const std::string what = level_name(isa) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                   " sigma " + std::to_string(sigma) + " filter " + std::to_string(int(f.tag()));
          expect_same_tiles(filter_impl::apply_blur_filter(f, sigma, in, k), plain_filter(f, sigma, in), what);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(BlurFilters, EveryLevelStreamsBytesAsCopied) {
  // Destinations at every offset within a line and a little past it, lengths shorter than a vector, around a
  // line and a whole tile row: exactly the source's bytes land, and nothing on either side moves.
  alignas(64) static unsigned char src[4096], dst[4096 + 256];
  for (size_t i = 0; i < sizeof src; ++i) src[i] = static_cast<unsigned char>(i * 37 + 11);
  for (BlurIsa isa : runnable_levels()) {
    const filter_impl::BlurKernels& k = filter_impl::blur_kernels(isa);
    for (size_t offset = 0; offset < 72; ++offset) {
      for (size_t bytes : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{33}, size_t{63}, size_t{64},
                           size_t{65}, size_t{130}, size_t{2048}, size_t{2056}}) {
        std::memset(dst, 0xA5, sizeof dst);
        k.stream_copy(dst + offset, src + (offset % 3), bytes);
        _mm_sfence();
        const std::string what = level_name(isa) + " offset " + std::to_string(offset) + " bytes " +
                                 std::to_string(bytes);
        ASSERT_EQ(std::memcmp(dst + offset, src + (offset % 3), bytes), 0) << what;
        for (size_t i = 0; i < sizeof dst; ++i)
          if (i < offset || i >= offset + bytes) {
            ASSERT_EQ(dst[i], 0xA5) << what << " byte " << i;
          }
      }
    }
  }
}

TEST(BlurFilters, EveryLevelSharesTheExactKernelsLoadsAsTheOneByOneSums) {
  // The blocked sums over rows and over rows side by side against one output at a time, term by term in tap
  // order: every tap count of the exact kernel (3 to 19) and counts past it (1, 21) that go row by row, whole
  // blocks and short ones, lengths around the vector widths; -0, subnormals, 0 and 1, NaN and infinities among
  // the samples. Bits must be equal, or both NaN.
  constexpr size_t L = 16, MAXN = 70, MAXROWS = filter_impl::WEIGHTED_BLOCK + 20;
  std::vector<float> samples(MAXROWS * MAXN * L);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float((i * 2654435761u) % 1000) / 999.0f;
  for (bool non_finite : {false, true}) {
    if (non_finite)
      for (size_t i = 0; i < samples.size(); i += 97) samples[i] = ODD_SAMPLES[(i / 97) % std::size(ODD_SAMPLES)];
    for (BlurIsa isa : runnable_levels()) {
      const filter_impl::BlurKernels& k = filter_impl::blur_kernels(isa);
      // Weights that mirror about the middle tap, as the Gaussian's, share their products; others do not.
      for (size_t taps = 1; taps <= 21; taps += 2)
      for (bool mirrored : {false, true}) {
        std::vector<float> w(taps), spread(taps * filter_impl::SPREAD);
        for (size_t j = 0; j < taps; ++j) w[j] = 0.01f + float((mirrored ? std::min(j, taps - 1 - j) : j) % 5) * 0.37f;
        filter_impl::spread_weights(w.data(), taps, spread.data());
        for (size_t n : {size_t{1}, size_t{4}, size_t{15}, size_t{16}, size_t{17}, size_t{41}, size_t{MAXN}}) {
          const std::string what = level_name(isa) + " taps " + std::to_string(taps) + " n " + std::to_string(n) +
                                   (non_finite ? " non-finite" : "") + (mirrored ? " mirrored" : "");
          for (size_t outs : {filter_impl::WEIGHTED_BLOCK, size_t{1}, size_t{5}}) {
            std::vector<const float*> rows(outs + taps - 1);
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = samples.data() + i * MAXN + (i % 3);
            std::vector<float> got(outs * n, -7.0f);
            std::vector<float*> out(outs);
            for (size_t o = 0; o < outs; ++o) out[o] = got.data() + o * n;
            k.weighted_rows_block(rows.data(), spread.data(), taps, out.data(), outs, n);
            for (size_t o = 0; o < outs; ++o)
              for (size_t x = 0; x < n; ++x) {
                float a = w[0] * rows[o][x];
                for (size_t j = 1; j < taps; ++j) a += w[j] * rows[o + j][x];
                ASSERT_TRUE(same_bits(out[o][x], a)) << what << " rows, outs " << outs << " o " << o << " x " << x;
              }
          }
          std::vector<float> got(n * L, -7.0f);
          k.weighted_lanes(samples.data(), spread.data(), taps, got.data(), n);
          for (size_t x = 0; x < n; ++x)
            for (size_t l = 0; l < L; ++l) {
              float a = w[0] * samples[x * L + l];
              for (size_t j = 1; j < taps; ++j) a += w[j] * samples[(x + j) * L + l];
              ASSERT_TRUE(same_bits(got[x * L + l], a)) << what << " lanes x " << x << " lane " << l;
            }
        }
      }
    }
  }
}
