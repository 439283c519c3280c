// Kernels of the library against small CPU twins of the same arithmetic.
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string_view>

#include "gpu/kernels.h"
#include "gpu_test_util.h"

namespace {

using gpu::TextureFormat;

std::vector<float> random_values(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// Shrinking 2-D box mean of `ch` interleaved channels.
std::vector<float> cpu_box2d(const std::vector<float>& src, int w, int h, int ch, int r) {
  std::vector<float> out(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        double s = 0;
        for (int yy = std::max(y - r, 0); yy < std::min(y + r + 1, h); ++yy)
          for (int xx = std::max(x - r, 0); xx < std::min(x + r + 1, w); ++xx) s += src[(yy * w + xx) * ch + c];
        int count = (std::min(x + r + 1, w) - std::max(x - r, 0)) * (std::min(y + r + 1, h) - std::max(y - r, 0));
        out[(y * w + x) * ch + c] = static_cast<float>(s / count);
      }
  return out;
}

// Shrinking 1-D mean along rows (horizontal) or columns.
std::vector<float> cpu_line_mean(const std::vector<float>& src, int w, int h, int ch, int r, bool horizontal) {
  std::vector<float> out(src.size());
  const int len = horizontal ? w : h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int p = horizontal ? x : y;
      for (int c = 0; c < ch; ++c) {
        double s = 0;
        for (int t = std::max(p - r, 0); t < std::min(p + r + 1, len); ++t) {
          int xx = horizontal ? t : x, yy = horizontal ? y : t;
          s += src[(yy * w + xx) * ch + c];
        }
        out[(y * w + x) * ch + c] = static_cast<float>(s / (std::min(p + r + 1, len) - std::max(p - r, 0)));
      }
    }
  return out;
}

void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  size_t bad = 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (!(std::fabs(got[i] - want[i]) <= tol)) {
      if (bad++ < 5) ADD_FAILURE() << what << " at " << i << ": " << got[i] << " vs " << want[i];
    }
  EXPECT_EQ(bad, 0u) << what;
}

std::vector<float> run_two_textures(const gpu::ContextRef& ctx, const char* kernel, const gpu::GpuTexture& src,
                                    TextureFormat out_format, std::vector<float> prm, uint32_t gx, uint32_t gy) {
  gpu::GpuTexture dst = gpu::GpuTexture::create(ctx->device, src.width, src.height, out_format);
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  gpu::run_kernel(batch, kernel,
                  {gpu::Binding::read(src), gpu::Binding::written(dst),
                   gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, prm))},
                  gx, gy);
  batch.submit();
  auto out = gputest::read_float_texture(*ctx, dst);
  EXPECT_FALSE(scopes.pop_and_log()) << kernel;
  return out;
}

TEST(KernelTwins, BoxMeanOnePassMatchesCpuAcrossRadiiAndOddSizes) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    int w, h, r;
  };
  for (Case c : {Case{37, 23, 0}, Case{37, 23, 1}, Case{37, 23, 5}, Case{40, 33, 8}, Case{5, 3, 8}}) {
    auto src = random_values(size_t(c.w) * c.h * 4, 7 + c.r);
    auto tex = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, src);
    auto got = run_two_textures(ctx, "box4_2d", tex, TextureFormat::Rgba32Float,
                                {float(c.w), float(c.h), float(c.r)}, (c.w + 15) / 16, (c.h + 15) / 16);
    expect_near_all(got, cpu_box2d(src, c.w, c.h, 4, c.r), 2e-6f, "box4_2d");
  }
  // Two channels: the others are read as 0 and written as 0.
  auto src = random_values(21 * 19 * 2, 3);
  auto tex = gputest::make_float_texture(*ctx, 21, 19, TextureFormat::Rg32Float, src);
  auto got = run_two_textures(ctx, "box2_2d", tex, TextureFormat::Rg32Float, {21, 19, 3}, 2, 2);
  expect_near_all(got, cpu_box2d(src, 21, 19, 2, 3), 2e-6f, "box2_2d");
}

TEST(KernelTwins, CumulativeSumMeansMatchCpuAlongRowsAndColumns) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    int w, h, r;
  };
  for (Case c : {Case{300, 5, 9}, Case{530, 3, 40}, Case{20, 600, 384}, Case{7, 9, 100}}) {
    auto src = random_values(size_t(c.w) * c.h * 4, 11 + c.r);
    auto tex = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, src);
    const std::vector<float> prm = {float(c.w), float(c.h), float(c.r)};
    auto h = run_two_textures(ctx, "scan4_h", tex, TextureFormat::Rgba32Float, prm, (c.w + 255) / 256, c.h);
    expect_near_all(h, cpu_line_mean(src, c.w, c.h, 4, c.r, true), 1e-5f, "scan4_h");
    auto v = run_two_textures(ctx, "scan4_v", tex, TextureFormat::Rgba32Float, prm, (c.h + 255) / 256, c.w);
    expect_near_all(v, cpu_line_mean(src, c.w, c.h, 4, c.r, false), 1e-5f, "scan4_v");
  }
  auto src = random_values(270 * 4 * 2, 5);
  auto tex = gputest::make_float_texture(*ctx, 270, 4, TextureFormat::Rg32Float, src);
  auto h = run_two_textures(ctx, "scan2_h", tex, TextureFormat::Rg32Float, {270, 4, 12}, 2, 4);
  expect_near_all(h, cpu_line_mean(src, 270, 4, 2, 12, true), 1e-5f, "scan2_h");
  auto tall_src = random_values(4 * 270 * 2, 6);
  auto tall = gputest::make_float_texture(*ctx, 4, 270, TextureFormat::Rg32Float, tall_src);
  auto v = run_two_textures(ctx, "scan2_v", tall, TextureFormat::Rg32Float, {4, 270, 12}, 2, 4);
  expect_near_all(v, cpu_line_mean(tall_src, 4, 270, 2, 12, false), 1e-5f, "scan2_v");
}

// The sliding-sum line means, on two and four planes: lines longer than one segment (128), small windows (summed
// afresh at every place), radii past a segment and past the line, and more lines than one group (64).
TEST(KernelTwins, SlidingLineMeansMatchCpuAlongRowsAndColumns) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    int w, h, r;
  };
  for (Case c : {Case{300, 5, 9}, Case{530, 3, 40}, Case{70, 600, 384}, Case{7, 9, 100}, Case{129, 130, 0},
                 Case{257, 66, 200}, Case{131, 67, 3}, Case{5, 140, 8}, Case{1, 1, 8}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
    auto src = random_values(size_t(c.w) * c.h * 2, 31 + c.r);
    auto tex = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rg32Float, src);
    const std::vector<float> prm = {float(c.w), float(c.h), float(c.r)};
    auto h = run_two_textures(ctx, "slide2_h", tex, TextureFormat::Rg32Float, prm, (c.h + 63) / 64, (c.w + 127) / 128);
    expect_near_all(h, cpu_line_mean(src, c.w, c.h, 2, c.r, true), 1e-5f, "slide2_h");
    auto v = run_two_textures(ctx, "slide2_v", tex, TextureFormat::Rg32Float, prm, (c.w + 63) / 64, (c.h + 127) / 128);
    expect_near_all(v, cpu_line_mean(src, c.w, c.h, 2, c.r, false), 1e-5f, "slide2_v");
    auto src4 = random_values(size_t(c.w) * c.h * 4, 13 + c.r);
    auto tex4 = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, src4);
    auto h4 = run_two_textures(ctx, "slide4_h", tex4, TextureFormat::Rgba32Float, prm, (c.h + 63) / 64, (c.w + 127) / 128);
    expect_near_all(h4, cpu_line_mean(src4, c.w, c.h, 4, c.r, true), 1e-5f, "slide4_h");
    auto v4 = run_two_textures(ctx, "slide4_v", tex4, TextureFormat::Rgba32Float, prm, (c.w + 63) / 64, (c.h + 127) / 128);
    expect_near_all(v4, cpu_line_mean(src4, c.w, c.h, 4, c.r, false), 1e-5f, "slide4_v");
  }
}

// Small windows (r up to 8) give the same bits wherever the line starts, as a frame cut into bands or tiles needs:
// a crop that starts 37 or 131 places in (off the segments of 128) and the whole frame agree exactly wherever the
// window lies inside the crop. Values mix [0, 1) with 0, 65535 and past-white samples, so that any change in the
// order of the sums would show in the last bits.
TEST(KernelTwins, SmallWindowLineMeansAreTheSameBitsWhereverTheLineStarts) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 300, h = 270;
  struct Kernel {
    const char* name;
    TextureFormat format;
    int ch;
    bool rows;
  };
  const Kernel kernels[] = {{"slide4_h", TextureFormat::Rgba32Float, 4, true},
                            {"slide4_v", TextureFormat::Rgba32Float, 4, false},
                            {"slide2_h", TextureFormat::Rg32Float, 2, true},
                            {"slide2_v", TextureFormat::Rg32Float, 2, false}};
  for (const Kernel& k : kernels) {
    std::vector<float> src = random_values(size_t(w) * h * k.ch, 17 + k.ch);
    for (size_t i = 0; i < src.size(); ++i) {
      if (i % 7 == 0) src[i] = 65535.0f;
      if (i % 11 == 0) src[i] = 0.0f;
      if (i % 13 == 0) src[i] = 4.0f + src[i];
    }
    auto whole_tex = gputest::make_float_texture(*ctx, w, h, k.format, src);
    for (int off : {37, 131}) {
      const int cw = k.rows ? w - off : w, ch = k.rows ? h : h - off;
      std::vector<float> crop(size_t(cw) * ch * k.ch);
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
          for (int c = 0; c < k.ch; ++c)
            crop[(size_t(y) * cw + x) * k.ch + c] =
                src[(size_t(k.rows ? y : y + off) * w + (k.rows ? x + off : x)) * k.ch + c];
      auto crop_tex = gputest::make_float_texture(*ctx, cw, ch, k.format, crop);
      for (int r : {0, 1, 5, 8}) {
        SCOPED_TRACE(testing::Message() << k.name << " crop " << off << " r " << r);
        auto groups = [&](int cw_, int ch_) {
          const int lines = k.rows ? ch_ : cw_, len = k.rows ? cw_ : ch_;
          return std::pair<uint32_t, uint32_t>((lines + 63) / 64, (len + 127) / 128);
        };
        const auto gw = groups(w, h), gc = groups(cw, ch);
        auto whole = run_two_textures(ctx, k.name, whole_tex, k.format, {float(w), float(h), float(r)}, gw.first,
                                      gw.second);
        auto cut = run_two_textures(ctx, k.name, crop_tex, k.format, {float(cw), float(ch), float(r)}, gc.first,
                                    gc.second);
        size_t differ = 0, compared = 0;
        for (int y = 0; y < ch; ++y)
          for (int x = 0; x < cw; ++x) {
            if ((k.rows ? x : y) < r) continue;  // the crop's window is cut at its start
            for (int c = 0; c < k.ch; ++c) {
              const float a = cut[(size_t(y) * cw + x) * k.ch + c];
              const float b = whole[(size_t(k.rows ? y : y + off) * w + (k.rows ? x + off : x)) * k.ch + c];
              differ += std::memcmp(&a, &b, 4) != 0;
              ++compared;
            }
          }
        EXPECT_GT(compared, 0u);
        EXPECT_EQ(differ, 0u) << "of " << compared;
      }
    }
  }
}

// The plain over of a source onto nothing gives cmp_over's bits, and the CPU's straight formula: the source's
// colour at its alpha times the opacity, or nothing where that is not above 0 (NaN, zero, negative), for
// texels of every awkward kind, opacities of 1, a fraction and 0, a window inside a larger source, and a source of
// the part's own size in a larger document, read from its first texel.
TEST(KernelTwins, PlainOverNothingGivesTheBitsOfTheBlendingOver) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int sw = 37, sh = 23;
  const float nan = std::nanf("");
  const float awkward[][4] = {{0.3f, 0.5f, 0.7f, 1.0f},   {0.3f, 0.5f, 0.7f, 0.0f},  {-0.2f, 1.7f, 0.5f, 0.6f},
                              {nan, 0.2f, 0.1f, 0.9f},     {0.4f, 0.4f, 0.4f, nan},   {0.1f, 0.2f, 0.3f, -0.0f},
                              {0.9f, 0.8f, 0.7f, 1e-7f}  ,  {0.5f, 0.5f, 0.5f, 1.5f},  {1.0f, 0.0f, 1.0f, -0.25f},
                              {0.0f, 0.0f, 0.0f, 0.0f}};
  std::vector<float> src = random_values(size_t(sw) * sh * 4, 77);
  for (size_t i = 0; i < size_t(sw) * sh; i += 3)
    for (int c = 0; c < 4; ++c) src[i * 4 + c] = awkward[(i / 3) % 10][c];
  auto tex = gputest::make_float_texture(*ctx, sw, sh, TextureFormat::Rgba32Float, src);
  const gpu::GpuTexture none = gpu::GpuTexture::create(ctx->device, 1, 1, TextureFormat::Rgba32Float);
  const gpu::GpuTexture plane = gpu::GpuTexture::create(ctx->device, 1, 1, TextureFormat::R32Float);
  struct Window {
    int x0, y0, w, h;
    int doc_w = sw, doc_h = sh;  // the document's size: the source is read at the window's place in it when its own
  };
  for (const Window win : {Window{0, 0, sw, sh}, Window{5, 7, 20, 11}, Window{5, 7, 20, 11, sw + 10, sh}})
    for (const float opacity : {1.0f, 0.37f, 0.0f}) {
      SCOPED_TRACE(testing::Message() << "window at " << win.x0 << ", " << win.y0 << " opacity " << opacity);
      const gpu::Buffer words = gpu::gpu_params_buffer(*ctx, std::vector<uint32_t>{uint32_t(win.x0), uint32_t(win.y0),
                                                                                   uint32_t(win.doc_w),
                                                                                   uint32_t(win.doc_h), 0, 0, 0});
      const bool placed = win.doc_w == sw && win.doc_h == sh;
      auto run = [&](bool plain) {
        gpu::GpuTexture dst = gpu::GpuTexture::create(ctx->device, win.w, win.h, TextureFormat::Rgba32Float);
        gpu::ErrorScopes scopes(*ctx);
        gpu::KernelBatch batch(ctx, 0);
        const uint32_t gx = uint32_t((win.w + 15) / 16), gy = uint32_t((win.h + 15) / 16);
        if (plain)
          gpu::run_kernel(batch, "cmp_put",
                          {gpu::Binding::read(tex), gpu::Binding::written(dst),
                           gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, std::vector<float>{opacity})),
                           gpu::Binding::buf(words)},
                          gx, gy);
        else
          gpu::run_kernel(batch, "cmp_over",
                          {gpu::Binding::read(none), gpu::Binding::read(tex), gpu::Binding::read(none),
                           gpu::Binding::read(none), gpu::Binding::read(plane), gpu::Binding::read(plane),
                           gpu::Binding::written(dst),
                           gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, std::vector<float>{0.0f, opacity, 0.0f})),
                           gpu::Binding::buf(words)},
                          gx, gy);
        batch.submit();
        auto out = gputest::read_float_texture(*ctx, dst);
        EXPECT_FALSE(scopes.pop_and_log());
        return out;
      };
      const std::vector<float> plain = run(true), blended = run(false);
      ASSERT_EQ(plain.size(), size_t(win.w) * win.h * 4);
      ASSERT_EQ(blended.size(), plain.size());
      EXPECT_EQ(std::memcmp(plain.data(), blended.data(), plain.size() * sizeof(float)), 0);
      size_t bad = 0;
      for (int y = 0; y < win.h; ++y)
        for (int x = 0; x < win.w; ++x) {
          const size_t at = placed ? size_t(y + win.y0) * sw + size_t(x + win.x0) : size_t(y) * sw + size_t(x);
          const float* s = &src[at * 4];
          const float as = s[3] * opacity;
          const float want[4] = {as > 0.0f ? s[0] : 0.0f, as > 0.0f ? s[1] : 0.0f, as > 0.0f ? s[2] : 0.0f,
                                 as > 0.0f ? as : 0.0f};
          const float* got = &plain[(size_t(y) * win.w + size_t(x)) * 4];
          bool same = true;
          for (int c = 0; c < 4; ++c)
            same = same && ((std::isnan(want[c]) && std::isnan(got[c])) || std::memcmp(&want[c], &got[c], 4) == 0);
          if (!same && bad++ < 5) ADD_FAILURE() << "at " << x << ", " << y;
        }
      EXPECT_EQ(bad, 0u);
    }
}

// cmp_over reads each input at the window's place however it is given: a backdrop inside a larger image at the
// window's offset gives the bits of the same texels as an image of the part's size, and a mask that stops short
// of the part those of one padded with zeros, for a part of odd size (invocations past it), with and without the
// masks, clip base and alpha plane, in the normal and multiply modes and the pass-through mix.
TEST(KernelTwins, BlendingOverReadsEachInputAtTheWindowsPlace) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int dw = 37, dh = 23;                  // the document
  const int px = 5, py = 7, pw = 21, ph = 13;  // the part in it
  const int mw = 15, mh = 10;                  // a mask short of the part
  const int bw = 40, bh = 30, bx = 3, by = 4;  // a larger backdrop and the part's place in it
  const std::vector<float> layer = random_values(size_t(dw) * dh * 4, 11);
  const std::vector<float> base = random_values(size_t(dw) * dh * 4, 12);
  const std::vector<float> alpha = random_values(size_t(dw) * dh, 13), mask = random_values(size_t(mw) * mh, 14);
  const std::vector<float> backdrop = random_values(size_t(pw) * ph * 4, 15);
  std::vector<float> padded(size_t(pw) * ph, 0.0f), larger = random_values(size_t(bw) * bh * 4, 16);
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x) padded[size_t(y) * pw + x] = mask[size_t(y) * mw + x];
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x)
      for (int c = 0; c < 4; ++c)
        larger[(size_t(y + by) * bw + x + bx) * 4 + c] = backdrop[(size_t(y) * pw + x) * 4 + c];
  using gputest::make_float_texture;
  const auto layer_t = make_float_texture(*ctx, dw, dh, TextureFormat::Rgba32Float, layer);
  const auto base_t = make_float_texture(*ctx, dw, dh, TextureFormat::Rgba32Float, base);
  const auto alpha_t = make_float_texture(*ctx, dw, dh, TextureFormat::R32Float, alpha);
  const auto mask_t = make_float_texture(*ctx, mw, mh, TextureFormat::R32Float, mask);
  const auto padded_t = make_float_texture(*ctx, pw, ph, TextureFormat::R32Float, padded);
  const auto backdrop_t = make_float_texture(*ctx, pw, ph, TextureFormat::Rgba32Float, backdrop);
  const auto larger_t = make_float_texture(*ctx, bw, bh, TextureFormat::Rgba32Float, larger);
  // The part-sized backdrop and the padded mask, or the larger backdrop and the short mask.
  auto run = [&](bool larger_side, float mode, float flags) {
    const gpu::GpuTexture& m = larger_side ? mask_t : padded_t;
    const gpu::Buffer words = gpu::gpu_params_buffer(
        *ctx, std::vector<uint32_t>{uint32_t(px), uint32_t(py), uint32_t(dw), uint32_t(dh), larger_side ? 2u : 1u,
                                    uint32_t(larger_side ? bx : 0), uint32_t(larger_side ? by : 0)});
    gpu::GpuTexture dst = gpu::GpuTexture::create(ctx->device, pw, ph, TextureFormat::Rgba32Float);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    gpu::run_kernel(batch, "cmp_over",
                    {gpu::Binding::read(larger_side ? larger_t : backdrop_t), gpu::Binding::read(layer_t),
                     gpu::Binding::read(m), gpu::Binding::read(base_t), gpu::Binding::read(m),
                     gpu::Binding::read(alpha_t), gpu::Binding::written(dst),
                     gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, std::vector<float>{mode, 0.7f, flags})),
                     gpu::Binding::buf(words)},
                    uint32_t((pw + 15) / 16), uint32_t((ph + 15) / 16));
    batch.submit();
    auto out = gputest::read_float_texture(*ctx, dst);
    EXPECT_FALSE(scopes.pop_and_log());
    return out;
  };
  struct Case {
    float mode, flags;
  };
  for (const Case c : {Case{0, 0}, Case{0, 1}, Case{2, 1 | 2 | 4 | 8}, Case{0, 1 | 2 | 4 | 8 | 16}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flags " << c.flags);
    const std::vector<float> part_sized = run(false, c.mode, c.flags), in_larger = run(true, c.mode, c.flags);
    ASSERT_EQ(part_sized.size(), size_t(pw) * ph * 4);
    ASSERT_EQ(in_larger.size(), part_sized.size());
    EXPECT_EQ(std::memcmp(part_sized.data(), in_larger.data(), part_sized.size() * sizeof(float)), 0);
    // The inputs reach the result: the backdrop's texels show where the layer's coverage leaves them.
    EXPECT_NE(std::memcmp(part_sized.data(), backdrop.data(), part_sized.size() * sizeof(float)), 0);
  }
}

// Every kernel the library builds is checked against its CPU twin in this file, and only built kernels are.
TEST(KernelTwins, EveryKernelOfTheTableHasATwin) {
  // The compositing and display kernels are checked against the CPU composite in composite_test.cpp ("cmp_put"
  // against "cmp_over" and its formula above), and
  // "reduce" against worked footprints in reduce_test.cpp, "present", "present_srgb", "present_px" and "present_f32" against worked frames and each other in screen_test.cpp;
  // the film's plane kernels against twins in film_kernels_test.cpp and its per-pixel model (level, expose,
  // dens, finish) through composites in film_test.cpp; the development's box, Gaussian and guided kernels
  // through their operations in dev_filters_test.cpp; "light", "finish", "bw" and "lens"
  // against CPU references in light_pass_test.cpp, finish_pass_test.cpp, bw_pass_test.cpp and lens_pass_test.cpp;
  // "max_stops", "presence", "tone_level", "tone_rows", "tone_apply" and "tone_apply_cols" in detail_passes_test.cpp; "gs_pair_h" against
  // "gs_slide_h" in dev_filters_test.cpp; "dehaze" in
  // dehaze_pass_test.cpp; "local_apply" in hs_apply_test.cpp; the tone map's kernels (pyramids, remap,
  // accumulation, reach, pack, plane sample) through the whole map in tone_map_test.cpp; the capture kernels in
  // capture_pass_test.cpp; the noise kernels and the three-plane guided filter in noise_pass_test.cpp; the fringe
  // kernels and the plane box mean against the CPU filter in fringe_pass_test.cpp; the masks' kernels against the
  // shapes' and strokes' formulas in tests/develop_gpu/masks_test.cpp, "brush_refs" and "brush_guide" in
  // tests/develop_gpu/brush_refs_test.cpp; "histogram" against the processors' count in histogram_test.cpp;
  // "view_warp" against the CPU bilinear sampler in tests/develop_gpu/part_test.cpp; "conv_h" and "conv_v" (the
  // Gaussian of a processor-run device) against the CPU blur in dev_filters_test.cpp.
  const std::set<std::string_view> twinned = {
      "box4_2d",   "box2_2d",  "scan4_h",  "scan4_v",   "scan2_h",  "scan2_v",   "guided_ab",  "gs_box2d",
      "gs_scan_h", "gs_scan_v", "cmp_clear", "cmp_over", "cmp_put", "cmp_clip", "cmp_klane", "cmp_adjust", "cmp_scan",
      "cmp_to_rgb", "cmp_cmyk", "reduce",    "present",  "present_srgb", "present_px", "present_f32", "film_level", "film_gf_ab", "film_expose", "film_pick",
      "film_down", "film_up", "film_conv_h", "film_conv_v", "film_box_h", "film_box_v", "film_mix", "film_join",
      "film_dens", "film_adj", "film_finish", "box4_h", "box4_v", "box_ext_h", "box_ext_v", "scan_ext_h",
      "scan_ext_v", "conv_2d", "guided_prep", "guided_out", "guided_out_rg", "guided_out_cols", "light", "finish", "bw", "lens", "max_stops", "presence", "tone_level", "tone_rows", "tone_apply_cols",
      "tone_apply", "dehaze", "mask_alpha", "mask_accum", "mask_brush", "mask_combine", "brush_refs", "brush_guide",
      "local_apply", "gather_plane", "pyr_down", "pyr_down4", "buf_to_plane", "llf_remap4",
      "llf_acc4", "pyr_up", "tm_pack", "tm_plain", "pyr_mode", "cap_prep", "cap_base", "cap_ratio", "cap_update",
      "cap_finish", "nr_shot", "nr_matrix", "nr_prep", "nr_prep_lin", "nr_gain", "nr_sigma", "nr_down", "nr_nlm",
      "nr_nlm_lin", "nr_diff", "nr_up", "nr_join", "nr_join_box", "nr_prep_y", "nr_join_col", "nr_gain_rows", "nr_gain_shot_rows", "nr_prep_y_conv_h", "nr_sigma_cols", "guided3_ab", "g3_box2d", "g3_color_box2d", "g3_scan_v",
      "box_mean_h", "box_mean_v", "slide2_h", "slide2_v", "gs_slide_h", "gs_slide_v", "fringe_lab", "fringe_span",
      "fringe_max_h", "fringe_max_v", "fringe_mask", "fringe_apply", "histogram", "view_warp", "slide4_h",
      "slide4_v", "conv_h", "conv_v", "cap_rows", "cap_ratio_cols", "cap_update_cols",
      "cap_finish_cols", "cap_obs", "cap_step", "cap_obs4", "cap_finish_step", "g3_slide_v", "nr_join_slide_v", "nr_prep_rows", "nr_prep_lin_rows", "gs_pair_h"};
  for (const auto& k : gpu::kernel_table())
    EXPECT_EQ(twinned.count(k.name), 1u) << k.name << " is in the table but has no CPU twin here";
  for (std::string_view name : twinned) EXPECT_NE(gpu::find_kernel(name), nullptr) << name;
}

// The local model (a, b) of the guided filter from means (i, p, ip, ii).
std::pair<float, float> cpu_model(float mi, float mp, float mip, float mii, float eps) {
  float a = (mip - mi * mp) / (mii - mi * mi + eps);
  return {a, mp - a * mi};
}

TEST(KernelTwins, GuidedModelsMatchCpu) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 19, h = 17;
  const float eps = 0.01f;
  // guided_ab straight from means.
  auto means = random_values(w * h * 4, 21);
  auto mtex = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, means);
  auto ab = run_two_textures(ctx, "guided_ab", mtex, TextureFormat::Rgba32Float, {eps}, 2, 2);
  std::vector<float> want(ab.size());
  for (int i = 0; i < w * h; ++i) {
    auto [a, b] = cpu_model(means[i * 4], means[i * 4 + 1], means[i * 4 + 2], means[i * 4 + 3], eps);
    want[i * 4] = a;
    want[i * 4 + 1] = b;
  }
  expect_near_all(ab, want, 1e-4f, "guided_ab");

  // Self-guided first step, one pass (r <= 8) and by scans (r > 8): means of (i, i, ii, ii) then the model.
  auto plane = random_values(w * h, 4);
  auto ptex = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, plane);
  for (int r : {2, 10}) {
    std::vector<float> quad(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
      float v = plane[i];
      quad[i * 4] = v;
      quad[i * 4 + 1] = v;
      quad[i * 4 + 2] = v * v;
      quad[i * 4 + 3] = v * v;
    }
    auto m = cpu_box2d(quad, w, h, 4, r);
    std::vector<float> want2(w * h * 2);
    for (int i = 0; i < w * h; ++i) {
      auto [a, b] = cpu_model(m[i * 4], m[i * 4 + 1], m[i * 4 + 2], m[i * 4 + 3], eps);
      want2[i * 2] = a;
      want2[i * 2 + 1] = b;
    }
    const std::vector<float> prm = {float(w), float(h), float(r), eps};
    std::vector<float> got;
    if (r <= 8) {
      got = run_two_textures(ctx, "gs_box2d", ptex, TextureFormat::Rg32Float, prm, 2, 2);
    } else {
      gpu::GpuTexture rows = gpu::GpuTexture::create(ctx->device, w, h, TextureFormat::Rg32Float);
      gpu::GpuTexture out = gpu::GpuTexture::create(ctx->device, w, h, TextureFormat::Rg32Float);
      gpu::KernelBatch batch(ctx, 0);
      auto pb = gpu::gpu_params_buffer(*ctx, prm);
      gpu::run_kernel(batch, "gs_scan_h", {gpu::Binding::read(ptex), gpu::Binding::written(rows), gpu::Binding::buf(pb)},
                      1, h);
      gpu::run_kernel(batch, "gs_scan_v", {gpu::Binding::read(rows), gpu::Binding::written(out), gpu::Binding::buf(pb)},
                      1, w);
      batch.submit();
      got = gputest::read_float_texture(*ctx, out);
      // The sliding sums give the same models.
      gpu::GpuTexture slid = gpu::GpuTexture::create(ctx->device, w, h, TextureFormat::Rg32Float);
      gpu::KernelBatch again(ctx, 0);
      gpu::run_kernel(again, "gs_slide_h", {gpu::Binding::read(ptex), gpu::Binding::written(rows), gpu::Binding::buf(pb)},
                      1, 1);
      gpu::run_kernel(again, "gs_slide_v", {gpu::Binding::read(rows), gpu::Binding::written(slid), gpu::Binding::buf(pb)},
                      1, 1);
      again.submit();
      expect_near_all(gputest::read_float_texture(*ctx, slid), want2, 2e-3f, "gs_slide");
    }
    expect_near_all(got, want2, 2e-3f, r <= 8 ? "gs_box2d" : "gs_scan");
  }
}

}  // namespace
