// The kernels that slide two planes' box means at once and use the means as they come (the guided models'
// g3_slide_v, the join's nr_join_slide_v) or make the planes as the means read them (nr_prep_rows) against the
// passes they stand in for: two column passes of the sliding box and then the models' or the join's own kernel,
// or nr_prep (on linear light after nr_matrix's balance, which the row kernel can take itself) and then two row
// passes; the gain's row pass that makes the light as shot itself against nr_shot's plane; the blur's row pass
// that makes the luminance itself against nr_prep_y's plane. The sums are the same sums in the same order, so the
// results must agree bit for bit, on frames that are narrower or shorter than a window, that cross the kernels' 128-row
// segments and 128-column groups, and that hold the extremes of 16-bit data. The new kernels run with their radius
// compiled in where the program compiles it in (up to 8), the passes they replace with the radius read at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gpu/dev_filters.h"
#include "gpu/dispatch.h"
#include "gpu/texture.h"
#include "gpu_test_util.h"

namespace {

using gpu::Binding;
using gpu::GpuTexture;
using gpu::TextureFormat;

uint32_t groups(uint64_t n, uint32_t size) { return static_cast<uint32_t>((n + size - 1) / size); }

struct Frame {
  uint32_t w, h, r;
};
// Narrower and shorter than the window; one column and many rows, one row and many columns; across segments and
// groups of lines both ways; the sliding sums past radius 8.
constexpr Frame FRAMES[] = {{7, 5, 5},     {1, 140, 3},   {140, 1, 3},  {131, 261, 5},
                            {130, 257, 8}, {45, 300, 12}, {300, 9, 12}, {9, 20, 30}};

// Values of a plane: random in [0, 1] with the 16-bit extremes and their neighbours mixed in.
std::vector<float> plane(size_t n, uint32_t seed, float lo = 0.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, 1.0f);
  const float extremes[] = {0.0f, 1.0f, 1.0f / 65535.0f, 65534.0f / 65535.0f};
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = rng() % 5 == 0 ? extremes[rng() % 4] : u(rng);
  return v;
}

// Values whose bit patterns differ (NaN and signed zeros count too), or every value when the sizes differ.
size_t differing(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() != want.size()) return std::max(got.size(), want.size());
  size_t d = 0;
  for (size_t i = 0; i < got.size(); ++i) d += std::memcmp(&got[i], &want[i], 4) != 0;
  return d;
}

// The values that are neither zero nor one, so that a kernel that wrote nothing cannot pass.
size_t worked(const std::vector<float>& v) {
  size_t k = 0;
  for (float x : v) k += x != 0.0f && x != 1.0f;
  return k;
}

// The two first channels of a texture read back with c channels per texel.
std::vector<float> first_two(const std::vector<float>& v, size_t c) {
  std::vector<float> out;
  for (size_t i = 0; i < v.size(); i += c) out.insert(out.end(), {v[i], v[i + 1]});
  return out;
}

std::string where(const Frame& f) {
  return std::to_string(f.w) + " x " + std::to_string(f.h) + ", radius " + std::to_string(f.r);
}

TEST(SlidePair, GuidedModelsEqualTheColumnPassesAndTheModelsKernel) {
  GPU_CONTEXT_OR_SKIP(ctx);
  for (const Frame& f : FRAMES) {
    SCOPED_TRACE(where(f));
    const size_t n = size_t(f.w) * f.h;
    // Row means of packed planes (i, i^2, p0, p1) and (p2, i p0, i p1, i p2) from a guide with its extremes.
    const std::vector<float> i = plane(n, 3), p = plane(3 * n, 4);
    std::vector<float> a, b;
    for (size_t k = 0; k < n; ++k) {
      a.insert(a.end(), {i[k], i[k] * i[k], p[3 * k], p[3 * k + 1]});
      b.insert(b.end(), {p[3 * k + 2], i[k] * p[3 * k], i[k] * p[3 * k + 1], i[k] * p[3 * k + 2]});
    }
    GpuTexture ha = gputest::make_float_texture(*ctx, f.w, f.h, TextureFormat::Rgba32Float, a);
    GpuTexture hb = gputest::make_float_texture(*ctx, f.w, f.h, TextureFormat::Rgba32Float, b);
    auto take = [&](TextureFormat t) { return GpuTexture::create(ctx->device, f.w, f.h, t); };
    GpuTexture ma = take(TextureFormat::Rgba32Float), mb = take(TextureFormat::Rgba32Float);
    GpuTexture oa0 = take(TextureFormat::Rgba32Float), ob0 = take(TextureFormat::Rgba32Float);
    GpuTexture oa1 = take(TextureFormat::Rgba32Float), ob1 = take(TextureFormat::Rg32Float);
    const float eps = 0.003f;
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    const auto box = gpu::gpu_params_buffer(*ctx, std::vector<float>{float(f.w), float(f.h), float(f.r)});
    for (auto [src, dst] : {std::pair{&ha, &ma}, std::pair{&hb, &mb}})
      gpu::run_kernel(batch, "slide4_v", {Binding::read(*src), Binding::written(*dst), Binding::buf(box)},
                      groups(f.w, 256), groups(f.h, 128));
    gpu::run_kernel(batch, "guided3_ab",
                    {Binding::read(ma), Binding::read(mb), Binding::written(oa0), Binding::written(ob0),
                     Binding::buf(gpu::gpu_params_buffer(*ctx, std::vector<float>{eps}))},
                    groups(f.w, 16), groups(f.h, 16));
    gpu::run_kernel(batch, "g3_slide_v",
                    {Binding::read(ha), Binding::read(hb), Binding::written(oa1), Binding::written(ob1),
                     Binding::buf(gpu::gpu_params_buffer(
                         *ctx, std::vector<float>{float(f.w), float(f.h), float(f.r), eps}))},
                    groups(f.w, 256), groups(f.h, 128), gpu::slide_constants(f.r));
    batch.submit();
    const auto want_a = gputest::read_float_texture(*ctx, oa0), got_a = gputest::read_float_texture(*ctx, oa1);
    const auto want_b = gputest::read_float_texture(*ctx, ob0), got_b = gputest::read_float_texture(*ctx, ob1);
    EXPECT_FALSE(scopes.pop_and_log());
    ASSERT_EQ(want_a.size(), n * 4);
    EXPECT_GT(worked(want_a), n);
    EXPECT_EQ(differing(got_a, want_a), 0u);
    EXPECT_EQ(differing(got_b, first_two(want_b, 4)), 0u);
  }
}

TEST(SlidePair, JoinEqualsTheColumnPassesAndTheJoinKernel) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Steps {
    bool sharpen, near, linear;
  };
  const Steps steps[] = {{true, false, false}, {false, false, false}, {true, true, false}, {false, true, true},
                         {false, false, true}};
  for (const Frame& f : FRAMES)
    for (const Steps& s : steps) {
      SCOPED_TRACE(where(f) + (s.sharpen ? ", sharpened" : "") + (s.near ? ", near models" : "") +
                   (s.linear ? ", linear light" : ""));
      const size_t n = size_t(f.w) * f.h;
      // Models' row means: slopes around 0 and offsets; the luminance, its blur and the noise in [0, 1].
      std::vector<float> hta = plane(n * 4, 7, -1.0f), htb = first_two(plane(n * 4, 8, -1.0f), 4);
      auto tex = [&](TextureFormat t, const std::vector<float>& v) {
        return gputest::make_float_texture(*ctx, f.w, f.h, t, v);
      };
      GpuTexture ha = tex(TextureFormat::Rgba32Float, hta), hb = tex(TextureFormat::Rg32Float, htb);
      GpuTexture y = tex(TextureFormat::R32Float, plane(n, 9)), blur = tex(TextureFormat::R32Float, plane(n, 10));
      GpuTexture noise = tex(TextureFormat::R32Float, plane(n, 11));
      GpuTexture na = tex(TextureFormat::Rgba32Float, plane(n * 4, 12, -1.0f));
      GpuTexture nb = tex(TextureFormat::Rg32Float, first_two(plane(n * 4, 13, -1.0f), 4));
      auto take = [&](TextureFormat t) { return GpuTexture::create(ctx->device, f.w, f.h, t); };
      GpuTexture ta = take(TextureFormat::Rgba32Float), tb = take(TextureFormat::Rg32Float);
      GpuTexture want_t = take(TextureFormat::Rgba32Float), got_t = take(TextureFormat::Rgba32Float);
      const float sharpen = s.sharpen ? 1.2f : 0.0f, near = s.near ? 1.5f : 0.0f, linear = s.linear ? 1.0f : 0.0f;
      const std::vector<uint32_t> switches = {1, s.sharpen, s.near, s.linear};
      std::vector<uint32_t> slide = switches;
      slide.push_back(f.r <= 8 ? f.r : UINT32_MAX);
      gpu::ErrorScopes scopes(*ctx);
      gpu::KernelBatch batch(ctx, 0);
      const auto box = gpu::gpu_params_buffer(*ctx, std::vector<float>{float(f.w), float(f.h), float(f.r)});
      gpu::run_kernel(batch, "slide4_v", {Binding::read(ha), Binding::written(ta), Binding::buf(box)},
                      groups(f.w, 256), groups(f.h, 128));
      gpu::run_kernel(batch, "slide2_v", {Binding::read(hb), Binding::written(tb), Binding::buf(box)},
                      groups(f.w, 64), groups(f.h, 128));
      gpu::run_kernel(batch, "nr_join",
                      {Binding::read(y), Binding::read(blur), Binding::read(y), Binding::read(ta), Binding::read(tb),
                       Binding::read(noise), Binding::read(na), Binding::read(nb), Binding::written(want_t),
                       Binding::buf(gpu::gpu_params_buffer(
                           *ctx, std::vector<float>{1.0f, sharpen, 0.006f, 0.8f, near, linear}))},
                      groups(f.w, 16), groups(f.h, 16), switches);
      // On linear light the join may take its colour back through a matrix with another image's alpha ([1]), as
      // nr_matrix does after it ([0]).
      GpuTexture alpha = tex(TextureFormat::Rgba32Float, plane(n * 4, 14));
      const auto back = gpu::gpu_params_buffer(
          *ctx, std::vector<float>{0.55f, 0.17f, -0.02f, 0.06f, 1.0f, -0.14f, -0.03f, 0.25f, 0.63f});
      GpuTexture back_t[2] = {take(TextureFormat::Rgba32Float), take(TextureFormat::Rgba32Float)};
      for (bool backed : {false, true}) {
        if (backed && !s.linear) continue;
        std::vector<uint32_t> constants = slide;
        constants.push_back(backed);
        gpu::run_kernel(batch, "nr_join_slide_v",
                        {Binding::read(y), Binding::read(blur), Binding::read(y), Binding::read(ha), Binding::read(hb),
                         Binding::read(noise), Binding::read(na), Binding::read(nb),
                         Binding::written(backed ? back_t[1] : got_t),
                         Binding::buf(gpu::gpu_params_buffer(
                             *ctx, std::vector<float>{float(f.w), float(f.h), float(f.r), 1.0f, sharpen, 0.006f, 0.8f,
                                                      near, linear})),
                         Binding::read(alpha), Binding::buf(back)},
                        groups(f.w, 256), groups(f.h, 128), constants);
      }
      if (s.linear)
        gpu::run_kernel(batch, "nr_matrix",
                        {Binding::read(got_t), Binding::read(alpha), Binding::written(back_t[0]), Binding::buf(back)},
                        groups(f.w, 16), groups(f.h, 16));
      batch.submit();
      const auto want = gputest::read_float_texture(*ctx, want_t), got = gputest::read_float_texture(*ctx, got_t);
      EXPECT_FALSE(scopes.pop_and_log());
      ASSERT_EQ(want.size(), n * 4);
      EXPECT_GT(worked(want), n);
      EXPECT_EQ(differing(got, want), 0u);
      if (s.linear) {
        const auto want_back = gputest::read_float_texture(*ctx, back_t[0]);
        EXPECT_GT(worked(want_back), n);
        EXPECT_EQ(differing(gputest::read_float_texture(*ctx, back_t[1]), want_back), 0u);
      }
    }
}

// The noise deviation's gain values made as their row means read them (nr_gain_rows) and the deviation made as
// their column means come (nr_sigma_cols), against nr_gain, the two passes of the four-plane box and nr_sigma.
// With the light as shot made from the colour as the rows load it (nr_gain_shot_rows) the row means must be
// those of nr_shot's plane through nr_gain_rows.
TEST(SlidePair, DeviationMadeAsTheMeansSlideEqualsTheGainTheBoxAndTheDeviationPasses) {
  GPU_CONTEXT_OR_SKIP(ctx);
  for (const Frame& f : FRAMES) {
    SCOPED_TRACE(where(f));
    const size_t n = size_t(f.w) * f.h;
    auto tex = [&](TextureFormat t, const std::vector<float>& v) {
      return gputest::make_float_texture(*ctx, f.w, f.h, t, v);
    };
    auto take = [&](TextureFormat t) { return GpuTexture::create(ctx->device, f.w, f.h, t); };
    // The perceptual luminance and the light as shot, with the 16-bit extremes.
    GpuTexture y = tex(TextureFormat::R32Float, plane(n, 30)), st = tex(TextureFormat::R32Float, plane(n, 31));
    GpuTexture g = take(TextureFormat::Rgba32Float), mid = take(TextureFormat::Rgba32Float);
    GpuTexture rows = take(TextureFormat::Rgba32Float);
    GpuTexture sigma[2] = {take(TextureFormat::R32Float), take(TextureFormat::R32Float)};
    const std::vector<float> dev = {0.012f, 1.3f, 0.002f};
    std::vector<float> box = {float(f.w), float(f.h), float(f.r)}, cols = box;
    cols.insert(cols.end(), dev.begin(), dev.end());
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    const auto bp = gpu::gpu_params_buffer(*ctx, box);
    gpu::run_kernel(batch, "nr_gain", {Binding::read(y), Binding::read(st), Binding::written(g)}, groups(f.w, 16),
                    groups(f.h, 16));
    gpu::run_kernel(batch, "slide4_h", {Binding::read(g), Binding::written(mid), Binding::buf(bp)}, groups(f.h, 64),
                    groups(f.w, 128));
    gpu::run_kernel(batch, "slide4_v", {Binding::read(mid), Binding::written(g), Binding::buf(bp)}, groups(f.w, 256),
                    groups(f.h, 128));
    gpu::run_kernel(batch, "nr_sigma",
                    {Binding::read(g), Binding::written(sigma[0]), Binding::buf(gpu::gpu_params_buffer(*ctx, dev))},
                    groups(f.w, 16), groups(f.h, 16));
    gpu::run_kernel(batch, "nr_gain_rows",
                    {Binding::read(y), Binding::read(st), Binding::written(rows), Binding::buf(bp)}, groups(f.h, 64),
                    groups(f.w, 128), gpu::slide_constants(f.r));
    gpu::run_kernel(batch, "nr_sigma_cols",
                    {Binding::read(rows), Binding::written(sigma[1]), Binding::buf(gpu::gpu_params_buffer(*ctx, cols))},
                    groups(f.w, 256), groups(f.h, 128), gpu::slide_constants(f.r));
    // A colour with the 16-bit extremes and negative values (the roots take only the positive part), a camera's
    // white balance as shot and luminance weights of the channels and of their root products, one negative.
    std::vector<float> colour = plane(n * 4, 32, -0.2f);
    GpuTexture raw = tex(TextureFormat::Rgba32Float, colour);
    const std::vector<float> balance = {2.1f, 1.0f, 1.6f, 0.29f, 0.71f, 0.05f, 0.12f, -0.08f, 0.03f};
    const auto shot_prm = gpu::gpu_params_buffer(*ctx, balance);
    GpuTexture shot_plane = take(TextureFormat::R32Float);
    GpuTexture shot_rows[2] = {take(TextureFormat::Rgba32Float), take(TextureFormat::Rgba32Float)};
    gpu::run_kernel(batch, "nr_shot", {Binding::read(raw), Binding::written(shot_plane), Binding::buf(shot_prm)},
                    groups(f.w, 16), groups(f.h, 16));
    gpu::run_kernel(batch, "nr_gain_rows",
                    {Binding::read(y), Binding::read(shot_plane), Binding::written(shot_rows[0]), Binding::buf(bp)},
                    groups(f.h, 64), groups(f.w, 128), gpu::slide_constants(f.r));
    gpu::run_kernel(batch, "nr_gain_shot_rows",
                    {Binding::read(y), Binding::read(raw), Binding::written(shot_rows[1]), Binding::buf(bp),
                     Binding::buf(shot_prm)},
                    groups(f.h, 64), groups(f.w, 128), gpu::slide_constants(f.r));
    batch.submit();
    EXPECT_FALSE(scopes.pop_and_log());
    const auto want = gputest::read_float_texture(*ctx, sigma[0]);
    ASSERT_EQ(want.size(), n);
    EXPECT_GT(worked(want), n / 2);
    EXPECT_EQ(differing(gputest::read_float_texture(*ctx, sigma[1]), want), 0u);
    EXPECT_EQ(differing(gputest::read_float_texture(*ctx, rows), gputest::read_float_texture(*ctx, mid)), 0u);
    const auto want_shot = gputest::read_float_texture(*ctx, shot_rows[0]);
    EXPECT_GT(worked(want_shot), n);
    EXPECT_EQ(differing(gputest::read_float_texture(*ctx, shot_rows[1]), want_shot), 0u);
  }
}

TEST(SlidePair, PackedPlanesMadeAlongTheRowsEqualThePrepAndTheRowPasses) {
  GPU_CONTEXT_OR_SKIP(ctx);
  for (bool linear : {false, true})
    for (const Frame& f : FRAMES) {
      SCOPED_TRACE(where(f) + (linear ? ", linear light" : ""));
      const size_t n = size_t(f.w) * f.h;
      // Colours with the 16-bit extremes in any channel; alpha is not read. On linear light the colour is first
      // taken through a balance matrix by nr_matrix, or by the fused kernel itself as it loads ([2]).
      std::vector<float> src = plane(n * 4, 21);
      GpuTexture raw = gputest::make_float_texture(*ctx, f.w, f.h, TextureFormat::Rgba32Float, src);
      auto take = [&](TextureFormat t) { return GpuTexture::create(ctx->device, f.w, f.h, t); };
      GpuTexture balanced = take(TextureFormat::Rgba32Float);
      GpuTexture& in = linear ? balanced : raw;
      // Planes of the separate passes ([0]) and of the fused kernel ([1], [2]).
      GpuTexture y[3] = {take(TextureFormat::R32Float), take(TextureFormat::R32Float), take(TextureFormat::R32Float)};
      GpuTexture l[3] = {take(TextureFormat::R32Float), take(TextureFormat::R32Float), take(TextureFormat::R32Float)};
      GpuTexture ha[3] = {take(TextureFormat::Rgba32Float), take(TextureFormat::Rgba32Float),
                          take(TextureFormat::Rgba32Float)};
      GpuTexture hb[3] = {take(TextureFormat::Rgba32Float), take(TextureFormat::Rgba32Float),
                          take(TextureFormat::Rgba32Float)};
      GpuTexture a = take(TextureFormat::Rgba32Float), b = take(TextureFormat::Rgba32Float);
      auto outputs = [&](int k, std::vector<Binding> planes) {
        std::vector<Binding> all = {Binding::read(k == 2 ? raw : in), Binding::written(y[k])};
        if (linear) all.push_back(Binding::written(l[k]));
        all.insert(all.end(), planes.begin(), planes.end());
        return all;
      };
      gpu::ErrorScopes scopes(*ctx);
      gpu::KernelBatch batch(ctx, 0);
      const auto box = gpu::gpu_params_buffer(*ctx, std::vector<float>{float(f.w), float(f.h), float(f.r)});
      // A white balance's matrix with the cross terms of a camera's, some negative.
      const auto matrix = gpu::gpu_params_buffer(
          *ctx, std::vector<float>{1.9f, -0.31f, 0.07f, -0.12f, 1.0f, 0.23f, 0.05f, -0.4f, 1.6f});
      if (linear)
        gpu::run_kernel(batch, "nr_matrix",
                        {Binding::read(raw), Binding::read(raw), Binding::written(balanced), Binding::buf(matrix)},
                        groups(f.w, 16), groups(f.h, 16));
      gpu::run_kernel(batch, linear ? "nr_prep_lin" : "nr_prep", outputs(0, {Binding::written(a), Binding::written(b)}),
                      groups(f.w, 16), groups(f.h, 16));
      for (auto [from, to] : {std::pair{&a, &ha[0]}, std::pair{&b, &hb[0]}})
        gpu::run_kernel(batch, "slide4_h", {Binding::read(*from), Binding::written(*to), Binding::buf(box)},
                        groups(f.h, 64), groups(f.w, 128));
      if (linear) {
        // The radius compiled in (else -1), then whether the kernel takes the colour through the matrix.
        const uint32_t radius = f.r <= 8 ? f.r : UINT32_MAX;
        for (int k : {1, 2})
          gpu::run_kernel(batch, "nr_prep_lin_rows",
                          outputs(k, {Binding::written(ha[k]), Binding::written(hb[k]), Binding::buf(box),
                                      Binding::buf(matrix)}),
                          groups(f.h, 64), groups(f.w, 128), {radius, k == 2 ? 1u : 0u});
      } else {
        gpu::run_kernel(batch, "nr_prep_rows",
                        outputs(1, {Binding::written(ha[1]), Binding::written(hb[1]), Binding::buf(box)}),
                        groups(f.h, 64), groups(f.w, 128), gpu::slide_constants(f.r));
      }
      batch.submit();
      auto read = [&](const GpuTexture& t) { return gputest::read_float_texture(*ctx, t); };
      const auto want_a = read(ha[0]);
      ASSERT_EQ(want_a.size(), n * 4);
      EXPECT_GT(worked(want_a), n);
      for (int k = 1; k <= (linear ? 2 : 1); ++k) {
        SCOPED_TRACE(k == 2 ? "the matrix taken as the colour is loaded" : "");
        EXPECT_EQ(differing(read(ha[k]), want_a), 0u);
        EXPECT_EQ(differing(read(hb[k]), read(hb[0])), 0u);
        EXPECT_EQ(differing(read(y[k]), read(y[0])), 0u);
        if (linear) EXPECT_EQ(differing(read(l[k]), read(l[0])), 0u);
      }
      EXPECT_FALSE(scopes.pop_and_log());
    }
}

// The perceptual luminance made as the blur's row pass loads it (nr_prep_y_conv_h) against nr_prep_y and conv_h
// over its plane: the same luminance and the same row sums, for radii from 1 to the line kernel's 12, across
// segments, on lines shorter than the window.
TEST(SlidePair, LuminanceMadeAsTheBlurRowsLoadItEqualsThePrepAndTheRowPass) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const Frame frames[] = {{7, 5, 3}, {1, 140, 1}, {140, 1, 6}, {300, 70, 12}, {131, 66, 9}, {257, 3, 2}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(where(f));
    const size_t n = size_t(f.w) * f.h;
    auto take = [&](TextureFormat t) { return GpuTexture::create(ctx->device, f.w, f.h, t); };
    GpuTexture colour =
        gputest::make_float_texture(*ctx, f.w, f.h, TextureFormat::Rgba32Float, plane(n * 4, 60, -0.2f));
    GpuTexture y[2] = {take(TextureFormat::R32Float), take(TextureFormat::R32Float)};
    GpuTexture rows[2] = {take(TextureFormat::R32Float), take(TextureFormat::R32Float)};
    // Normalised weights of a bell, as the Gaussian's.
    std::vector<float> k(2 * f.r + 1);
    float sum = 0.0f;
    for (size_t i = 0; i < k.size(); ++i) {
      const float d = float(int(i) - int(f.r));
      sum += k[i] = std::exp(-0.1f * d * d);
    }
    for (float& v : k) v /= sum;
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    const auto box = gpu::gpu_params_buffer(*ctx, std::vector<float>{float(f.w), float(f.h), float(f.r)});
    const auto weights = gpu::gpu_params_buffer(*ctx, k);
    gpu::run_kernel(batch, "nr_prep_y", {Binding::read(colour), Binding::written(y[0])}, groups(f.w, 16),
                    groups(f.h, 16));
    gpu::run_kernel(batch, "conv_h",
                    {Binding::read(y[0]), Binding::written(rows[0]), Binding::buf(box), Binding::buf(weights)},
                    groups(f.h, 64), groups(f.w, 128), {f.r});
    gpu::run_kernel(batch, "nr_prep_y_conv_h",
                    {Binding::read(colour), Binding::written(rows[1]), Binding::buf(box), Binding::buf(weights),
                     Binding::written(y[1])},
                    groups(f.h, 64), groups(f.w, 128), {f.r});
    batch.submit();
    EXPECT_FALSE(scopes.pop_and_log());
    auto read = [&](const GpuTexture& t) { return gputest::read_float_texture(*ctx, t); };
    const auto want_y = read(y[0]), want_rows = read(rows[0]);
    ASSERT_EQ(want_y.size(), n);
    EXPECT_GT(worked(want_rows), n / 2);
    EXPECT_EQ(differing(read(y[1]), want_y), 0u);
    EXPECT_EQ(differing(read(rows[1]), want_rows), 0u);
  }
}

}  // namespace
