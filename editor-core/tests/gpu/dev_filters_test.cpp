// The development's shared smoothing operations against the CPU filters they mirror: box means on every kernel
// the radius can choose, the Gaussian blur on its three routes, and the guided filter.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "filters/boxmean.h"
#include "filters/filters.h"
#include "gpu/dev_filters.h"
#include "gpu/texture.h"
#include "gpu_test_util.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;

std::vector<float> random_values(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

std::vector<float> channel(const std::vector<float>& v, int ch, int c) {
  std::vector<float> out(v.size() / ch);
  for (size_t i = 0; i < out.size(); ++i) out[i] = v[i * ch + c];
  return out;
}

// Largest absolute difference, with the first differing place for the message.
struct Diff {
  float most = 0;
  size_t at = 0;
};
Diff compare(const std::vector<float>& a, const std::vector<float>& b) {
  Diff d;
  if (a.size() != b.size()) return {INFINITY, 0};
  for (size_t i = 0; i < a.size(); ++i) {
    const float e = std::fabs(a[i] - b[i]);
    if (!(e <= d.most)) d = {std::isnan(e) ? INFINITY : e, i};
  }
  return d;
}

// Runs one operation on a pool of the frame's size and reads its result back (first `keep` channels).
template <typename F>
std::vector<float> run(const gpu::ContextRef& ctx, gpu::TexturePool& pool, F op, int keep) {
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  GpuTexture out = op(batch);
  batch.submit();
  std::vector<float> all = gputest::read_float_texture(*ctx, out);
  EXPECT_FALSE(scopes.pop_and_log());
  const int ch = static_cast<int>(gpu::bytes_per_texel(out.format) / 4);
  std::vector<float> kept;
  for (size_t i = 0; i < all.size() / ch; ++i)
    for (int c = 0; c < keep; ++c) kept.push_back(all[i * ch + c]);
  pool.give_back(std::move(out));
  return kept;
}

// The two routes of the smoothing operations: tiles in workgroup memory (a GPU), and the sliding row and column
// passes of a device that runs its kernels on the processor. Runs fn on each, the context's own route restored.
template <typename F>
void on_each_route(const gpu::ContextRef& ctx, F fn) {
  const bool own = ctx->processor_run;
  for (bool processor : {false, true}) {
    SCOPED_TRACE(processor ? "sliding passes" : "workgroup tiles");
    ctx->processor_run = processor;
    fn();
  }
  ctx->processor_run = own;
}

// The guided filter as the CPU computes it from shrinking box means.
std::vector<float> cpu_guided(const std::vector<float>& g, const std::vector<float>& p, int w, int h, int r,
                              float eps) {
  const size_t n = g.size();
  std::vector<float> ip(n), ii(n);
  for (size_t i = 0; i < n; ++i) {
    ip[i] = g[i] * p[i];
    ii[i] = g[i] * g[i];
  }
  auto mi = box_mean_f32(g, w, h, r), mp = box_mean_f32(p, w, h, r), mip = box_mean_f32(ip, w, h, r),
       mii = box_mean_f32(ii, w, h, r);
  std::vector<float> a(n), b(n);
  for (size_t i = 0; i < n; ++i) {
    a[i] = (mip[i] - mi[i] * mp[i]) / (mii[i] - mi[i] * mi[i] + eps);
    b[i] = mp[i] - a[i] * mi[i];
  }
  auto ma = box_mean_f32(a, w, h, r), mb = box_mean_f32(b, w, h, r);
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = ma[i] * g[i] + mb[i];
  return out;
}

TEST(DevFilters, BoxMeansMatchTheCpuBoxOnEveryKernelTheRadiusChooses) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    int w, h, r;
  };
  // 0..8 one pass, 9..384 cumulative sums (rows wider than a tile of 256 among them), above that sliding sums.
  for (Case c : {Case{37, 29, 0}, Case{37, 29, 8}, Case{300, 20, 9}, Case{20, 300, 40}, Case{37, 29, 384},
                 Case{37, 29, 385}, Case{530, 9, 400}, Case{1, 1, 5}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
    on_each_route(ctx, [&] {
    auto src = random_values(size_t(c.w) * c.h * 4, 7 + c.r);
    gpu::TexturePool pool(ctx, c.w, c.h);
    auto got = run(ctx, pool, [&](gpu::KernelBatch& b) {
      return gpu::gpu_box_mean4(b, pool, gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, src),
                                c.r);
    }, 4);
    for (int ch = 0; ch < 4; ++ch) {
      Diff d = compare(channel(got, 4, ch), box_mean_f32(channel(src, 4, ch), c.w, c.h, c.r));
      EXPECT_LE(d.most, 1e-5f) << "channel " << ch << " at " << d.at;
    }
    if (c.r > 384) return;  // two-channel means are never asked beyond 384
    auto src2 = random_values(size_t(c.w) * c.h * 2, 3 + c.r);
    auto got2 = run(ctx, pool, [&](gpu::KernelBatch& b) {
      return gpu::gpu_box_mean2(b, pool, gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rg32Float, src2),
                                c.r);
    }, 2);
    for (int ch = 0; ch < 2; ++ch) {
      Diff d = compare(channel(got2, 2, ch), box_mean_f32(channel(src2, 2, ch), c.w, c.h, c.r));
      EXPECT_LE(d.most, 1e-5f) << "two channels, channel " << ch << " at " << d.at;
    }
    });
  }
}

TEST(DevFilters, ShrinkingAndExtendedLineMeansDifferOnlyAtTheEdges) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // (10, 0, 0, ...) with r = 2: the shrinking mean of the first pixel is 10/3, the extended one 30/5; sliding and
  // cumulative-sum kernels agree on both.
  const int w = 300, h = 2;
  std::vector<float> plane(w * h, 0.0f), quad(w * h * 4, 0.0f);
  for (int y = 0; y < h; ++y) {
    plane[y * w] = 10.0f;
    for (int c = 0; c < 4; ++c) quad[(y * w) * 4 + c] = 10.0f;
  }
  gpu::TexturePool pool(ctx, w, h);
  for (bool scan : {false, true}) {
    for (uint32_t r : {2u, 9u}) {
      if (!scan && r == 9u) continue;
      auto ext = run(ctx, pool, [&](gpu::KernelBatch& b) {
        GpuTexture src = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, plane);
        GpuTexture dst = pool.take(TextureFormat::R32Float);
        gpu::gpu_box_line(b, pool, "box_ext_h", src, dst, r, scan);
        return dst;
      }, 1);
      auto shr = run(ctx, pool, [&](gpu::KernelBatch& b) {
        GpuTexture src = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, quad);
        GpuTexture dst = pool.take(TextureFormat::Rgba32Float);
        gpu::gpu_box_line(b, pool, "box4_h", src, dst, r, scan);
        return dst;
      }, 1);
      const float n = 2.0f * r + 1.0f;
      EXPECT_NEAR(ext[0], 10.0f * (r + 1) / n, 1e-5f) << "scan " << scan << " r " << r;
      EXPECT_NEAR(shr[0], 10.0f / (r + 1), 1e-5f) << "scan " << scan << " r " << r;
      EXPECT_NEAR(ext[w + r], 10.0f / n, 1e-5f);
      EXPECT_NEAR(ext[w + r + 1], 0.0f, 1e-6f);
      EXPECT_NEAR(shr[r + 1], 0.0f, 1e-6f);
      EXPECT_NEAR(ext[w - 1], 0.0f, 1e-6f);
    }
  }
}

TEST(DevFilters, GaussianMatchesTheCpuBlurOnItsThreeRoutes) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // Below 0.2 a copy; up to 3 the exact kernel (r = 9 at 3); above, three extended boxes per axis, by sliding
  // sums (radius < 7) or cumulative sums.
  for (float sigma : {0.1f, 0.5f, 1.7f, 3.0f, 3.01f, 4.0f, 25.0f, 120.0f}) {
    SCOPED_TRACE(testing::Message() << "sigma " << sigma);
    const int w = 290, h = 23;
    auto src = random_values(size_t(w) * h, 40);
    gpu::TexturePool pool(ctx, w, h);
    GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, src);
    std::vector<float> want = src;
    gaussian_blur_plane(want, w, h, sigma);
    on_each_route(ctx, [&] {
      auto got = run(ctx, pool, [&](gpu::KernelBatch& b) { return gpu::gpu_gaussian(b, pool, in, sigma); }, 1);
      Diff d = compare(got, want);
      EXPECT_LE(d.most, 2e-5f) << "at " << d.at;
      // The input plane is read, never written.
      EXPECT_EQ(gputest::read_float_texture(*ctx, in), src);
    });
  }
}

// The exact Gaussian of a processor-run device walks each line with its window in registers: it gives the bits of
// the workgroup tiles' kernel, and the same bits wherever the frame starts (a crop 37 columns and 131 rows in,
// off the segments of 128), on samples at 0, 1, 65535 and past white.
TEST(DevFilters, ExactGaussianGivesTheSameBitsOnBothRoutesAndWhereverTheFrameStarts) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 300, h = 270, ox = 37, oy = 131;
  auto src = random_values(size_t(w) * h, 41);
  for (size_t i = 0; i < src.size(); ++i) {
    if (i % 7 == 0) src[i] = 65535.0f;
    if (i % 11 == 0) src[i] = 0.0f;
    if (i % 13 == 0) src[i] = 1.0f;
    if (i % 17 == 0) src[i] += 3.0f;
  }
  const int cw = w - ox, ch = h - oy;
  std::vector<float> crop(size_t(cw) * ch);
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) crop[size_t(y) * cw + x] = src[size_t(y + oy) * w + x + ox];
  const bool own = ctx->processor_run;
  for (float sigma : {0.5f, 1.7f, 3.0f}) {
    SCOPED_TRACE(testing::Message() << "sigma " << sigma);
    const int r = static_cast<int>(std::ceil(3.0f * sigma));
    auto blur = [&](const std::vector<float>& v, int vw, int vh, bool processor) {
      ctx->processor_run = processor;
      gpu::TexturePool pool(ctx, vw, vh);
      GpuTexture in = gputest::make_float_texture(*ctx, vw, vh, TextureFormat::R32Float, v);
      return run(ctx, pool, [&](gpu::KernelBatch& b) { return gpu::gpu_gaussian(b, pool, in, sigma); }, 1);
    };
    const auto lines = blur(src, w, h, true), tiles = blur(src, w, h, false), cut = blur(crop, cw, ch, true);
    ASSERT_EQ(lines.size(), tiles.size());
    EXPECT_EQ(std::memcmp(lines.data(), tiles.data(), lines.size() * 4), 0) << "the two routes";
    size_t differ = 0;
    for (int y = r; y < ch; ++y)
      for (int x = r; x < cw; ++x) {
        const float a = cut[size_t(y) * cw + x], b = lines[size_t(y + oy) * w + x + ox];
        differ += std::memcmp(&a, &b, 4) != 0;
      }
    EXPECT_EQ(differ, 0u) << "a crop against the whole frame";
  }
  ctx->processor_run = own;
}

TEST(DevFilters, GaussianBoxesAndWeightsFollowTheConstruction) {
  // sigma 4: floor(sqrt(65)) = 8, so 7 wide; m = 1.5 rounds to 2: radii 3, 3, 4.
  EXPECT_EQ(gpu::gaussian_boxes(4.0f), (std::array<uint32_t, 3>{3, 3, 4}));
  EXPECT_EQ(gpu::gaussian_boxes(4.0f), (std::array<uint32_t, 3>{static_cast<uint32_t>(gaussian_box_radii(4.0f)[0]),
                                                                 static_cast<uint32_t>(gaussian_box_radii(4.0f)[1]),
                                                                 static_cast<uint32_t>(gaussian_box_radii(4.0f)[2])}));
  for (float s : {3.5f, 10.0f, 57.3f}) {
    auto a = gpu::gaussian_boxes(s);
    auto b = gaussian_box_radii(s);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], b[k]) << s;
  }
  auto k = gpu::gaussian_weights(3.0f);
  ASSERT_EQ(k.size(), 19u);
  EXPECT_EQ(k, gaussian_kernel(3.0f));
}

TEST(DevFilters, GuidedFilterMatchesTheCpuReferenceWithAndWithoutAnInput) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 61, h = 47;
  const float eps = 0.01f;
  auto guide = random_values(size_t(w) * h, 1);
  auto input = random_values(size_t(w) * h, 2);
  // Smooth the guide a little so that the models are not all flat.
  gaussian_blur_plane(guide, w, h, 1.5f);
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture g = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, guide);
  GpuTexture p = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, input);
  for (uint32_t r : {2u, 8u, 12u, 400u}) on_each_route(ctx, [&] {
    SCOPED_TRACE(testing::Message() << "r " << r);
    auto with = run(ctx, pool, [&](gpu::KernelBatch& b) { return gpu::gpu_guided(b, pool, g, &p, r, eps); }, 1);
    Diff d = compare(with, cpu_guided(guide, input, w, h, r, eps));
    EXPECT_LE(d.most, 2e-4f) << "with an input, at " << d.at;
    auto self = run(ctx, pool, [&](gpu::KernelBatch& b) { return gpu::gpu_guided(b, pool, g, nullptr, r, eps); }, 1);
    d = compare(self, cpu_guided(guide, guide, w, h, r, eps));
    EXPECT_LE(d.most, 2e-4f) << "by itself, at " << d.at;
  });
  // A constant guide has no variance: the result is the box mean of the input.
  GpuTexture flat = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, std::vector<float>(w * h, 0.5f));
  auto got = run(ctx, pool, [&](gpu::KernelBatch& b) { return gpu::gpu_guided(b, pool, flat, &p, 3, eps); }, 1);
  Diff d = compare(got, box_mean_f32(box_mean_f32(input, w, h, 3), w, h, 3));
  EXPECT_LE(d.most, 1e-5f) << "at " << d.at;
}

// On a processor-run device the guided filter of a plane by itself gives its output as the model's column means
// come (guided_out_cols) instead of writing the averaged model for guided_out_rg: the same arithmetic, so the same
// bits, on frames narrower or shorter than the window, across the kernels' 128-row segments and column groups.
TEST(DevFilters, GuidedFilterByItselfGivesTheBitsOfItsAveragedModel) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const bool own = ctx->processor_run;
  ctx->processor_run = true;
  struct Case {
    int w, h;
    uint32_t r;
  };
  for (const Case& c : {Case{7, 5, 2}, Case{1, 140, 3}, Case{140, 1, 3}, Case{261, 131, 2}, Case{45, 300, 12},
                        Case{9, 20, 30}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", r " << c.r);
    auto plane = random_values(size_t(c.w) * c.h, 7);
    for (size_t i = 0; i < plane.size(); i += 5) plane[i] = i % 2 ? 1.0f : 0.0f;  // the 16-bit extremes
    gpu::TexturePool pool(ctx, c.w, c.h);
    GpuTexture g = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::R32Float, plane);
    const auto want = run(ctx, pool, [&](gpu::KernelBatch& b) {
      GpuTexture model = gpu::gpu_guided_self(b, pool, g, c.r, 0.01f);
      GpuTexture out = pool.take(TextureFormat::R32Float);
      gpu::run_kernel(b, "guided_out_rg",
                      {gpu::Binding::read(model), gpu::Binding::read(g), gpu::Binding::written(out)}, (c.w + 15) / 16,
                      (c.h + 15) / 16);
      pool.give_back(std::move(model));
      return out;
    }, 1);
    const auto got =
        run(ctx, pool, [&](gpu::KernelBatch& b) { return gpu::gpu_guided(b, pool, g, nullptr, c.r, 0.01f); }, 1);
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0, moved = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      differ += std::memcmp(&got[i], &want[i], 4) != 0;
      moved += want[i] != plane[i];
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(moved, want.size() / 2);
  }
  ctx->processor_run = own;
}

TEST(DevFilters, TilesAndSlidingPassesAgreeOnAwkwardFrames) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // Frames smaller than the window, one row or column, sizes just past a tile of 16 and a segment of 128, and
  // samples at the 16-bit extremes (0 and 1 side by side, and 65535 as stored): both routes give the same means,
  // blurs and models up to float rounding.
  struct Case {
    int w, h;
    uint32_t r;
    bool extremes;
  };
  const Case cases[] = {{1, 1, 5, false},   {1, 40, 8, false},  {40, 1, 3, false}, {17, 17, 8, true},
                        {129, 33, 8, true}, {7, 131, 1, false}, {33, 9, 0, true},  {130, 70, 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
    const size_t n = size_t(c.w) * c.h;
    std::vector<float> quad = random_values(n * 4, 11 + c.r), plane = random_values(n, 5 + c.r);
    if (c.extremes) {
      for (size_t i = 0; i < n; ++i) {
        const bool bright = ((i % c.w) / 2 + (i / c.w)) % 2 == 0;
        plane[i] = bright ? 1.0f : 0.0f;
        for (int k = 0; k < 4; ++k) quad[i * 4 + k] = bright ? (k == 3 ? 65535.0f : 1.0f) : 0.0f;
      }
    }
    gpu::TexturePool pool(ctx, c.w, c.h);
    std::vector<std::vector<float>> per_route[2];
    const bool own = ctx->processor_run;
    for (int route = 0; route < 2; ++route) {
      ctx->processor_run = route == 1;
      auto& got = per_route[route];
      got.push_back(run(ctx, pool, [&](gpu::KernelBatch& b) {
        return gpu::gpu_box_mean4(b, pool, gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, quad),
                                  c.r);
      }, 4));
      std::vector<float> pair(n * 2);
      for (size_t i = 0; i < n; ++i) pair[i * 2] = quad[i * 4], pair[i * 2 + 1] = quad[i * 4 + 3];
      got.push_back(run(ctx, pool, [&](gpu::KernelBatch& b) {
        return gpu::gpu_box_mean2(b, pool, gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rg32Float, pair),
                                  c.r);
      }, 2));
      GpuTexture in = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::R32Float, plane);
      got.push_back(run(ctx, pool, [&](gpu::KernelBatch& b) { return gpu::gpu_gaussian(b, pool, in, 0.4f + 0.3f * c.r); }, 1));
      got.push_back(run(ctx, pool, [&](gpu::KernelBatch& b) { return gpu::gpu_guided(b, pool, in, nullptr, c.r, 0.01f); }, 1));
    }
    ctx->processor_run = own;
    const char* what[] = {"four-channel box mean", "two-channel box mean", "Gaussian", "self-guided filter"};
    for (size_t k = 0; k < per_route[0].size(); ++k) {
      const Diff d = compare(per_route[1][k], per_route[0][k]);
      // The fourth channel of the extremes holds 65535: its rounding is relative to that.
      EXPECT_LE(d.most, k < 2 && c.extremes ? 65535.0f * 2e-6f : 2e-5f) << what[k] << " at " << d.at;
    }
  }
}

// The guided self-model's paired row kernel gives the bits of the one-row kernel, and so the same models, on odd
// counts of rows (the last pair half off the frame), frames of one row or column, counts either side of a group of
// 64 lines and of a segment of 128 places, both kinds of window, and the 16-bit extremes side by side.
TEST(DevFilters, PairedGuidedSelfRowPassGivesTheBitsOfTheOneRowPass) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    int w, h;
    uint32_t r;
  };
  const Case cases[] = {{1, 1, 2},   {1, 37, 24},    {37, 1, 24},   {5, 3, 1},  {129, 65, 8},
                        {131, 7, 9}, {257, 130, 24}, {128, 129, 3}, {3, 300, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.r);
    auto plane = random_values(size_t(c.w) * c.h, 3 + c.r);
    for (size_t i = 0; i < plane.size(); i += 7) plane[i] = i % 2 ? 1.0f : 0.0f;
    GpuTexture g = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::R32Float, plane);
    const std::vector<float> prm = {float(c.w), float(c.h), float(c.r), 0.01f};
    // The row means, then the models the column pass makes of them.
    std::vector<float> out[2][2];
    for (int paired = 0; paired < 2; ++paired) {
      gpu::ErrorScopes scopes(*ctx);
      gpu::KernelBatch b(ctx, 0);
      GpuTexture rows = GpuTexture::create(ctx->device, c.w, c.h, TextureFormat::Rg32Float);
      GpuTexture ab = GpuTexture::create(ctx->device, c.w, c.h, TextureFormat::Rg32Float);
      auto pb = gpu::gpu_params_buffer(*ctx, prm);
      // The paired kernel takes small radii fixed at pipeline creation, the one-row one from the parameters.
      if (paired)
        gpu::run_kernel(b, "gs_pair_h", {gpu::Binding::read(g), gpu::Binding::written(rows), gpu::Binding::buf(pb)},
                        gputest::groups_of((c.h + 1) / 2, 64), gputest::groups_of(c.w, 128), gpu::slide_constants(c.r));
      else
        gpu::run_kernel(b, "gs_slide_h", {gpu::Binding::read(g), gpu::Binding::written(rows), gpu::Binding::buf(pb)},
                        gputest::groups_of(c.h, 64), gputest::groups_of(c.w, 128));
      gpu::run_kernel(b, "gs_slide_v", {gpu::Binding::read(rows), gpu::Binding::written(ab), gpu::Binding::buf(pb)},
                      gputest::groups_of(c.w, 64), gputest::groups_of(c.h, 128));
      b.submit();
      EXPECT_FALSE(scopes.pop_and_log());
      out[paired][0] = gputest::read_float_texture(*ctx, rows);
      out[paired][1] = gputest::read_float_texture(*ctx, ab);
    }
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(out[1][k].size(), out[0][k].size());
      size_t differ = 0, first = out[0][k].size();
      for (size_t i = 0; i < out[0][k].size(); ++i)
        if (std::memcmp(&out[1][k][i], &out[0][k][i], 4) != 0) {
          ++differ;
          first = std::min(first, i);
        }
      EXPECT_EQ(differ, 0u) << (k ? "models" : "row means") << ", first at value " << first;
    }
  }
}

// The sliding means' exact arithmetic, worked on the processor: a window of up to 8 places either side is summed
// afresh, oldest value first, and past that the values are summed as integers of 2^-8 and of 2^-28
// below them, so that a band's means are the whole frame's. Off the line a place holds zero; the mean divides by
// the places on the line.
float sliding_mean(const std::vector<float>& line, int p, int r) {
  const int n = static_cast<int>(line.size());
  const float count = static_cast<float>(std::min(p + r + 1, n) - std::max(p - r, 0));
  if (r <= 8) {
    // The first value starts the sum: a sum of negative zeros stays negative.
    auto at = [&](int t) { return t >= 0 && t < n ? line[size_t(t)] : 0.0f; };
    float s = at(p - r);
    for (int t = p - r + 1; t <= p + r; ++t) s += at(t);
    return s / count;
  }
  int64_t hi = 0, lo = 0;
  for (int t = std::max(p - r, 0); t <= std::min(p + r, n - 1); ++t) {
    const float x = std::clamp(line[size_t(t)], -2048.0f, 2048.0f) * 256.0f;
    const float h = std::floor(x);
    hi += static_cast<int64_t>(h);
    lo += static_cast<int64_t>((x - h) * 1048576.0f);
  }
  const float whole = static_cast<float>(static_cast<int32_t>(hi)), part = static_cast<float>(static_cast<int32_t>(lo));
  const float sum = (whole * 1048576.0f + part) * (1.0f / (256.0f * 1048576.0f));
  return sum / count;
}

// Row means, then column means of the row means, of every channel, as the sliding passes make them.
std::vector<float> sliding_box(const std::vector<float>& v, int w, int h, int ch, int r) {
  std::vector<float> rows(v.size()), out(v.size()), line;
  for (int c = 0; c < ch; ++c) {
    for (int y = 0; y < h; ++y) {
      line.assign(size_t(w), 0.0f);
      for (int x = 0; x < w; ++x) line[size_t(x)] = v[(size_t(y) * w + x) * ch + c];
      for (int x = 0; x < w; ++x) rows[(size_t(y) * w + x) * ch + c] = sliding_mean(line, x, r);
    }
    for (int x = 0; x < w; ++x) {
      line.assign(size_t(h), 0.0f);
      for (int y = 0; y < h; ++y) line[size_t(y)] = rows[(size_t(y) * w + x) * ch + c];
      for (int y = 0; y < h; ++y) out[(size_t(y) * w + x) * ch + c] = sliding_mean(line, y, r);
    }
  }
  return out;
}

// The sliding row and column passes of a processor-run device give those means to the bit, for both kinds of
// window (their every fixed radius and the running sums past them), lines shorter than the window, lengths either
// side of a segment of 128 places and of a group of 64 lines, negative values, signed zeros, values past the
// running sums' clamp and the 16-bit extremes side by side.
TEST(DevFilters, SlidingMeansAreTheirExactArithmeticToTheBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    int w, h;
    uint32_t r;
  };
  const Case cases[] = {{1, 1, 2},    {37, 1, 5},   {1, 37, 5},  {129, 3, 0},  {3, 129, 1}, {130, 67, 2},
                        {67, 131, 3}, {9, 257, 4},  {257, 9, 6}, {40, 40, 7},  {33, 20, 8}, {20, 33, 9},
                        {131, 70, 24}, {70, 131, 24}, {300, 5, 40}, {5, 300, 130}};
  // The sliding passes are a processor-run device's route; the context's own is restored however the test ends.
  struct Route {
    gpu::GpuContext& ctx;
    bool own = ctx.processor_run;
    ~Route() { ctx.processor_run = own; }
  } route{*ctx};
  ctx->processor_run = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.r);
    const size_t n = size_t(c.w) * c.h;
    std::vector<float> quad = random_values(n * 4, 17 + c.r);
    for (size_t i = 0; i < quad.size(); ++i) {
      if (i % 5 == 1) quad[i] = -quad[i];
      if (i % 11 == 3) quad[i] = (i / 11) % 2 ? 65535.0f : 0.0f;
      if (i % 13 == 4) quad[i] = (i / 13) % 2 ? -0.0f : 1.0f;
      if (i % 97 == 7) quad[i] = (i / 97) % 2 ? 3000.5f : -2500.25f;
    }
    std::vector<float> pair(n * 2);
    for (size_t i = 0; i < n; ++i) pair[i * 2] = quad[i * 4 + 1], pair[i * 2 + 1] = quad[i * 4 + 2];
    gpu::TexturePool pool(ctx, c.w, c.h);
    const std::vector<float> got4 = run(ctx, pool, [&](gpu::KernelBatch& b) {
      return gpu::gpu_box_mean4(b, pool, gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, quad),
                                c.r);
    }, 4);
    const std::vector<float> got2 = run(ctx, pool, [&](gpu::KernelBatch& b) {
      return gpu::gpu_box_mean2(b, pool, gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rg32Float, pair),
                                c.r);
    }, 2);
    const std::pair<const std::vector<float>*, std::vector<float>> checks[] = {
        {&got4, sliding_box(quad, c.w, c.h, 4, int(c.r))}, {&got2, sliding_box(pair, c.w, c.h, 2, int(c.r))}};
    for (const auto& [got, want] : checks) {
      ASSERT_EQ(got->size(), want.size());
      size_t differ = 0, first = want.size();
      for (size_t i = 0; i < want.size(); ++i)
        if (std::memcmp(&(*got)[i], &want[i], 4) != 0 && differ++ == 0) first = i;
      EXPECT_EQ(differ, 0u) << (got == &got4 ? "four" : "two") << " channels, first at value " << first << ": "
                            << (first < want.size() ? (*got)[first] : 0.0f) << " for "
                            << (first < want.size() ? want[first] : 0.0f);
    }
  }
}

TEST(DevFilters, ScratchTexturesGoBackToThePool) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 40, h = 30;
  auto src = random_values(size_t(w) * h, 9);
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, src);
  auto once = [&] {
    gpu::KernelBatch b(ctx, 0);
    for (float s : {1.0f, 5.0f}) pool.give_back(gpu::gpu_gaussian(b, pool, in, s));
    for (uint32_t r : {3u, 20u, 400u}) pool.give_back(gpu::gpu_guided(b, pool, in, nullptr, r, 0.01f));
    b.submit();
    ctx->wait_idle();
  };
  once();
  // A second round finds every texture it needs idle in the pool.
  const uint64_t made = gpu::GPU_TEXTURES_MADE.load();
  once();
  EXPECT_EQ(gpu::GPU_TEXTURES_MADE.load(), made);
}

}  // namespace
