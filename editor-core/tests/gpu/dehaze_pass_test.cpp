// The dehaze step on the GPU against the development's arithmetic on the processor: clearing through the model's
// rows, adding haze towards the air's light, the masks' amounts, a band of the frame, planes of another context,
// and the haze view, which shows what the step clears.
#include <algorithm>
#include <cmath>
#include <random>
#include <string_view>
#include <vector>

#include "develop/hazy_chart.h"
#include "develop/haze.h"
#include "gpu/dehaze_pass.h"
#include "gpu_test_util.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;
using V3 = std::array<float, 3>;

constexpr float LUMA[3] = {0.28804f, 0.711874f, 0.000086f};
constexpr int MW = 6, MH = 5;

struct Planes {
  std::array<std::vector<float>, 5> data;  // row0, row1, row2, held, air
  int mw = MW, mh = MH;
};

// Plane k read as the kernel reads it at pixel (x, y) of a W x H frame.
std::array<float, 4> sample_at(const Planes& p, int k, int x, int y, int W, int H) {
  const std::vector<float>& m = p.data[k];
  float px = std::clamp((x + 0.5f) * p.mw / W - 0.5f, 0.f, float(p.mw - 1));
  float py = std::clamp((y + 0.5f) * p.mh / H - 0.5f, 0.f, float(p.mh - 1));
  int ax = int(px), ay = int(py), bx = std::min(ax + 1, p.mw - 1), by = std::min(ay + 1, p.mh - 1);
  float tx = px - ax, ty = py - ay;
  std::array<float, 4> o{};
  for (int c = 0; c < 4; ++c) {
    auto at = [&](int xx, int yy) { return m[(yy * p.mw + xx) * 4 + c]; };
    float top = at(ax, ay) + (at(bx, ay) - at(ax, ay)) * tx, bot = at(ax, by) + (at(bx, by) - at(ax, by)) * tx;
    o[c] = top + (bot - top) * ty;
  }
  return o;
}

float luma(V3 c) { return LUMA[0] * c[0] + LUMA[1] * c[1] + LUMA[2] * c[2]; }

// The development's arithmetic on the processor (which the haze view and the black-and-white model's frame use)
// with the planes read where the kernel reads them.
V3 cpu_pixel(const Planes& p, V3 c, float amount, int x, int y, int W, int H) {
  std::array<haze::Coef, 5> m;
  for (int k = 0; k < 5; ++k) m[k] = sample_at(p, k, x, y, W, H);
  return haze::dehaze_pixel(c, std::clamp(amount / 100, -1.f, 1.f), m);
}

Planes make_planes(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.05f, 0.05f);
  Planes p;
  for (int i = 0; i < MW * MH; ++i) {
    for (int k = 0; k < 3; ++k) {
      std::array<float, 4> row = {d(rng), d(rng), d(rng), -0.06f + d(rng)};
      row[k] += 1.25f;
      p.data[k].insert(p.data[k].end(), row.begin(), row.end());
    }
    p.data[3].insert(p.data[3].end(), {0.2f + d(rng), 0.5f + d(rng), 0.1f, 0.05f});
    p.data[4].insert(p.data[4].end(), {0.8f + d(rng), 0.85f + d(rng), 0.9f + d(rng), 0});
  }
  return p;
}

struct Outcome {
  std::vector<float> out;
  bool ran = false;
};

Outcome run(const gpu::ContextRef& ctx, const Planes& p, const std::vector<float>& src, int w, int h, int W, int H,
            int y0, float amount, const std::vector<float>* masks, uint64_t generation) {
  std::vector<GpuTexture> tex;
  for (const auto& d : p.data) tex.push_back(gputest::make_float_texture(*ctx, p.mw, p.mh, TextureFormat::Rgba32Float, d));
  gpu::HazePlanes planes{{&tex[0], &tex[1], &tex[2], &tex[3], &tex[4]}, generation};
  gpu::TexturePool pool(ctx, w, h);
  pool.set_frame(W, H, 0, y0);
  GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
  std::optional<GpuTexture> mt;
  if (masks) mt = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, *masks);
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  auto out = gpu::record_dehaze(batch, pool, in, planes, amount, mt ? &*mt : nullptr);
  batch.submit();
  Outcome o{gputest::read_float_texture(*ctx, out ? *out : in), out.has_value()};
  EXPECT_FALSE(scopes.pop_and_log());
  return o;
}

TEST(DehazePass, MatchesTheCpuReferenceClearingAddingAndMasked) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int W = 41, H = 29;
  const Planes p = make_planes(4);
  std::mt19937 rng(6);
  std::uniform_real_distribution<float> light(0.0f, 1.0f);
  std::vector<float> src, masks;
  for (int i = 0; i < W * H; ++i) {
    src.insert(src.end(), {light(rng), light(rng), light(rng), 1});
    masks.push_back(i % 3 == 0 ? 0.0f : (light(rng) - 0.5f) * 160);
  }
  struct Case {
    const char* what;
    float amount;
    bool masks;
  } cases[] = {{"clearing", 60, false}, {"clearing fully", 100, false}, {"adding", -70, false},
               {"amount 0 with the masks' amounts", 0, true}, {"both", 40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome got = run(ctx, p, src, W, H, W, H, 0, c.amount, c.masks ? &masks : nullptr, ctx->generation);
    ASSERT_TRUE(got.ran);
    float worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int i = y * W + x;
        const float amount = c.amount + (c.masks ? masks[i] : 0);
        V3 want = cpu_pixel(p, {src[i * 4], src[i * 4 + 1], src[i * 4 + 2]}, amount, x, y, W, H);
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(got.out[i * 4 + k] - want[k]));
        if (amount == 0) {
          for (int k = 0; k < 3; ++k) ASSERT_EQ(got.out[i * 4 + k], src[i * 4 + k]) << "unmasked pixel " << i;
        }
      }
    EXPECT_LE(worst, 2e-5f);
  }
  // A band of the frame reads the planes where the whole frame does.
  const int y0 = 11, bh = 9;
  std::vector<float> band(src.begin() + y0 * W * 4, src.begin() + (y0 + bh) * W * 4);
  Outcome whole = run(ctx, p, src, W, H, W, H, 0, 60, nullptr, ctx->generation);
  Outcome part = run(ctx, p, band, W, bh, W, H, y0, 60, nullptr, ctx->generation);
  for (int i = 0; i < W * bh * 4; ++i) ASSERT_NEAR(part.out[i], whole.out[y0 * W * 4 + i], 1e-6f) << i;
  // Nothing to do, or planes of another context: the input passes through.
  EXPECT_FALSE(run(ctx, p, src, W, H, W, H, 0, 0, nullptr, ctx->generation).ran);
  Outcome stale = run(ctx, p, src, W, H, W, H, 0, 60, nullptr, ctx->generation + 7);
  EXPECT_FALSE(stale.ran);
  EXPECT_EQ(stale.out, src);
}

TEST(DehazePass, AddingHazeMixesInTheAirsLight) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // Held 0 everywhere: amount -100 mixes in 0.7 x 0.35 = 0.245 of the air.
  Planes p = make_planes(1);
  for (int i = 0; i < MW * MH; ++i) {
    for (int k = 0; k < 4; ++k) p.data[3][i * 4 + k] = 0;
    p.data[4][i * 4] = 0.8f;
    p.data[4][i * 4 + 1] = 0.9f;
    p.data[4][i * 4 + 2] = 1.0f;
  }
  std::vector<float> src = {0.2f, 0.4f, 0.6f, 1, 0.0f, 0.0f, 0.0f, 1};
  Outcome got = run(ctx, p, src, 2, 1, 2, 1, 0, -100, nullptr, ctx->generation);
  const float v = 0.245f;
  EXPECT_NEAR(got.out[0], 0.2f * (1 - v) + 0.8f * v, 1e-6f);
  EXPECT_NEAR(got.out[2], 0.6f * (1 - v) + 1.0f * v, 1e-6f);
  EXPECT_NEAR(got.out[5], 0.9f * v, 1e-6f);
}

// Worked values, with the same model everywhere: rows, held and air as given, one pixel.
TEST(DehazePass, WorkedValues) {
  GPU_CONTEXT_OR_SKIP(ctx);
  using C4 = std::array<float, 4>;
  struct Case {
    const char* what;
    float amount;
    C4 row0, row1, row2, held, air;
    V3 in, want;
  };
  const C4 zero{0, 0, 0, 0}, one_held{0, 0, 0, 1};
  const C4 id0{1, 0, 0, 0}, id1{0, 1, 0, 0}, id2{0, 0, 1, 0};
  const Case cases[] = {
      // Adding haze with held 0 mixes in 0.7 x 0.35 = 0.245 of the air, with held 1 0.7, at half the amount 0.35.
      {"-100, held 0", -100, zero, zero, zero, zero, {0.8f, 0.9f, 1, 0}, {0.2f, 0.4f, 0.6f},
       {0.2f * 0.755f + 0.8f * 0.245f, 0.4f * 0.755f + 0.9f * 0.245f, 0.6f * 0.755f + 0.245f}},
      {"-100, held 1", -100, zero, zero, zero, one_held, {0.8f, 0.9f, 1, 0}, {0.2f, 0.4f, 0.6f},
       {0.2f * 0.3f + 0.8f * 0.7f, 0.4f * 0.3f + 0.9f * 0.7f, 0.6f * 0.3f + 0.7f}},
      {"-50, held 1", -50, zero, zero, zero, one_held, {0.8f, 0.9f, 1, 0}, {0.2f, 0.4f, 0.6f},
       {0.2f * 0.65f + 0.8f * 0.35f, 0.4f * 0.65f + 0.9f * 0.35f, 0.6f * 0.65f + 0.35f}},
      // Rows that clear to black: the least clearing wins. Held 0 keeps 0.85: darkest 0.5, te 0.5 / 0.575,
      // 0.4 - 0.4 x 0.15 = 0.34; held 1 keeps 0.25: te 0.5 / 0.875, 0.4 - 0.4 x 0.75 = 0.1.
      {"+100, least clearing, held 0", 100, zero, zero, zero, zero, {0.8f, 0.8f, 0.8f, 0}, {0.4f, 0.4f, 0.4f},
       {0.34f, 0.34f, 0.34f}},
      {"+100, least clearing, held 1", 100, zero, zero, zero, one_held, {0.8f, 0.8f, 0.8f, 0}, {0.4f, 0.4f, 0.4f},
       {0.1f, 0.1f, 0.1f}},
      {"+50, least clearing, held 1", 50, zero, zero, zero, one_held, {0.8f, 0.8f, 0.8f, 0}, {0.4f, 0.4f, 0.4f},
       {0.25f, 0.25f, 0.25f}},
      // A colour pushed far beyond its saturation is held to 1.3 times the spread it had.
      {"+100, colour held", 100, {2, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, zero, {1, 1, 1, 0},
       {0.3f, 0.2f, 0.2f}, {0.41272704f, 0.24576564f, 0.24576564f}},
      // A result below 0 is written as 0.
      {"+100, below zero", 100, {0, 0, 0, -0.5f}, id1, id2, zero, {1, 1, 1, 0}, {-0.1f, 0.5f, 0.5f}, {0, 0.5f, 0.5f}},
      {"0 leaves it", 0, zero, zero, zero, one_held, {1, 1, 1, 0}, {0.3f, 0.2f, 0.1f}, {0.3f, 0.2f, 0.1f}},
      {"identity rows clear nothing", 100, id0, id1, id2, zero, {1, 1, 1, 0}, {0.3f, 0.2f, 0.1f}, {0.3f, 0.2f, 0.1f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planes p;
    const C4* texel[5] = {&c.row0, &c.row1, &c.row2, &c.held, &c.air};
    for (size_t k = 0; k < 5; ++k)
      for (int i = 0; i < MW * MH; ++i) p.data[k].insert(p.data[k].end(), texel[k]->begin(), texel[k]->end());
    const std::vector<float> src = {c.in[0], c.in[1], c.in[2], 1};
    Outcome got = run(ctx, p, src, 1, 1, 1, 1, 0, c.amount, nullptr, ctx->generation);
    if (c.amount != 0) {
      ASSERT_TRUE(got.ran);
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.out[k], c.want[k], 2e-6f) << "channel " << k;
  }
}

// The haze view shows what the development removes: the light the step takes from each place at +100, as a share
// of the air's light there. Before, it showed the haze map's estimate, which the clearing does not follow: it
// marked the light gray patch as thick haze where the step takes a fifth of the air's light, and the sky it leaves.
TEST(DehazePass, TheHazeViewShowsWhatTheStepRemoves) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int W = 384, H = 256;
  const std::vector<haze::Rgb> px = hazy_chart::frame(W, H);
  const auto model = haze::Model::fit(px, W, H);
  ASSERT_TRUE(model);
  Planes p;
  p.mw = W;
  p.mh = H;
  const auto planes = model->planes();
  for (int k = 0; k < 5; ++k)
    for (const haze::Coef& c : *planes[k]) p.data[k].insert(p.data[k].end(), c.begin(), c.end());
  std::vector<float> src;
  for (const haze::Rgb& c : px) src.insert(src.end(), {c[0], c[1], c[2], 1});
  const Outcome got = run(ctx, p, src, W, H, W, H, 0, 100, nullptr, ctx->generation);
  ASSERT_TRUE(got.ran);
  for (const hazy_chart::Area& a : hazy_chart::AREAS) {
    SCOPED_TRACE(a.what);
    double shown = 0, removed = 0, n = 0;
    for (int y = int(a.y0 * H); y < int(a.y1 * H); ++y)
      for (int x = int(a.x0 * W); x < int(a.x1 * W); ++x) {
        const int i = y * W + x;
        const haze::Coef& air = model->air[i];
        const V3 out = {got.out[i * 4], got.out[i * 4 + 1], got.out[i * 4 + 2]};
        removed += (luma(px[i]) - luma(out)) / luma({air[0], air[1], air[2]});
        shown += model->haze_shown[i];
        ++n;
      }
    shown /= n;
    removed /= n;
    EXPECT_NEAR(shown, removed, 0.02);
    // The fixture: the sky is left as it is, the hills are cleared.
    if (a.y1 <= 0.4f) EXPECT_LT(removed, 0.01);
    if (std::string_view(a.what) == "hills") EXPECT_GT(removed, 0.2);
  }
}

}  // namespace
