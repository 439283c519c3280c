// The black-and-white step on the GPU against a CPU reference: the model read bilinearly at the pixel's place in
// the whole frame (so a band reads what the whole frame reads), the gray held within its bounds, and a model of
// another context ignored.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gpu/bw_pass.h"
#include "gpu_testing.h"
#include "gpu_test_util.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;

constexpr float LUMA[3] = {0.28804f, 0.711874f, 0.000086f};

std::array<float, 4> sample_at(const std::vector<float>& m, int mw, int mh, int x, int y, int W, int H) {
  float px = (x + 0.5f) * mw / W - 0.5f, py = (y + 0.5f) * mh / H - 0.5f;
  px = std::clamp(px, 0.0f, float(mw - 1));
  py = std::clamp(py, 0.0f, float(mh - 1));
  int ax = int(px), ay = int(py), bx = std::min(ax + 1, mw - 1), by = std::min(ay + 1, mh - 1);
  float fx = px - ax, fy = py - ay;
  std::array<float, 4> out{};
  for (int c = 0; c < 4; ++c) {
    auto at = [&](int xx, int yy) { return m[(yy * mw + xx) * 4 + c]; };
    float top = at(ax, ay) + (at(bx, ay) - at(ax, ay)) * fx;
    float bottom = at(ax, by) + (at(bx, by) - at(ax, by)) * fx;
    out[c] = top + (bottom - top) * fy;
  }
  return out;
}

float cpu_gray(const float* c, std::array<float, 4> s) {
  float y = 0;
  for (int k = 0; k < 3; ++k) y += LUMA[k] * std::max(c[k], 0.0f);
  if (!(y > 0)) return 0;
  return std::clamp(s[0] * c[0] + s[1] * c[1] + s[2] * c[2] + s[3], y / 64, y * 16);
}

struct BwRun {
  std::vector<float> out;
  bool ran = false;
};

BwRun run_bw(const gpu::ContextRef& ctx, int w, int h, const std::vector<float>& src, const GpuTexture& map,
           uint64_t generation, int W, int H, int y0) {
  gpu::TexturePool pool(ctx, w, h);
  pool.set_frame(W, H, 0, y0);
  GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  auto out = gpu::record_bw(batch, pool, in, {&map, generation});
  batch.submit();
  BwRun r;
  r.ran = out.has_value();
  r.out = gputest::read_float_texture(*ctx, out ? *out : in);
  EXPECT_FALSE(scopes.pop_and_log());
  return r;
}

TEST(BwPass, GraysThroughTheModelAndABandReadsTheWholeFramesMap) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int W = 45, H = 31, mw = 5, mh = 4;
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> light(-0.05f, 1.2f), weight(0.1f, 0.6f), offset(-0.02f, 0.02f);
  std::vector<float> src, map;
  for (int i = 0; i < W * H; ++i) src.insert(src.end(), {light(rng), light(rng), light(rng), 1});
  for (int i = 0; i < mw * mh; ++i) map.insert(map.end(), {weight(rng), weight(rng), weight(rng), offset(rng)});
  // A few pixels that reach the bounds: black, gray far above and far below the luminance.
  src[0] = src[1] = src[2] = 0;
  map[3] = 40.0f;  // the top left model texel adds a large offset
  map[(mw * mh - 1) * 4 + 3] = -40.0f;
  GpuTexture m = gputest::make_float_texture(*ctx, mw, mh, TextureFormat::Rgba32Float, map);
  BwRun whole = run_bw(ctx, W, H, src, m, ctx->generation, W, H, 0);
  ASSERT_TRUE(whole.ran);
  float worst = 0;
  int held_high = 0, held_low = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int i = y * W + x;
      const float want = cpu_gray(&src[i * 4], sample_at(map, mw, mh, x, y, W, H));
      worst = std::max(worst, std::fabs(whole.out[i * 4] - want));
      EXPECT_EQ(whole.out[i * 4], whole.out[i * 4 + 1]);
      EXPECT_EQ(whole.out[i * 4], whole.out[i * 4 + 2]);
      float lum = 0;
      for (int k = 0; k < 3; ++k) lum += LUMA[k] * std::max(src[i * 4 + k], 0.0f);
      held_high += lum > 0 && whole.out[i * 4] == lum * 16;
      held_low += lum > 0 && whole.out[i * 4] == lum / 64;
    }
  EXPECT_LE(worst, 2e-5f);
  EXPECT_EQ(whole.out[0], 0.0f) << "a black pixel stays black";
  EXPECT_GT(held_high, 0);
  EXPECT_GT(held_low, 0);

  // Rows 9..22 developed as a band of the whole frame: the same grays.
  const int y0 = 9, bh = 14;
  std::vector<float> band(src.begin() + y0 * W * 4, src.begin() + (y0 + bh) * W * 4);
  BwRun part = run_bw(ctx, W, bh, band, m, ctx->generation, W, H, y0);
  for (int i = 0; i < W * bh * 4; ++i) ASSERT_NEAR(part.out[i], whole.out[y0 * W * 4 + i], 1e-6f) << i;

  // A model made on another context is not read: the colour passes through.
  BwRun other = run_bw(ctx, W, H, src, m, ctx->generation + 1000, W, H, 0);
  EXPECT_FALSE(other.ran);
  EXPECT_EQ(other.out, src);
}

}  // namespace

namespace {

TEST(BwPass, AContextMadeLaterHasAnotherIdentity) {
  if (!gputest::any_vulkan_device()) GTEST_SKIP() << "no Vulkan device on this machine";
  uint64_t g = 0;
  {
    auto first = gpu::context();
    ASSERT_TRUE(first.ok());
    g = (*first)->generation;
  }
  EXPECT_GT(g, 0u);
  gpu::testing::reset_slot();
  auto second = gpu::context();
  ASSERT_TRUE(second.ok());
  EXPECT_GT((*second)->generation, g) << "identities are never reused, even at the same address";
}

}  // namespace
