// The highlights and shadows pass on the GPU against a CPU reference of its formulas: the way to white alone, the
// map's shift with the pixel's own tables, grids of tables read through the masks' planes, a band of the frame,
// and the worked cases (the map's own light, the lift held under clipping).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gpu/hs_apply.h"
#include "gpu/hs_tables.h"
#include "gpu_test_util.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;

constexpr float LUMA[3] = {0.28804f, 0.711874f, 0.000086f};

float sstep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.f, 1.f);
  return t * t * (3 - 2 * t);
}

float norm_of(const float* c) {
  float s2 = 0, s3 = 0;
  for (int k = 0; k < 3; ++k) {
    float v = std::max(c[k], 0.f);
    s2 += v * v;
    s3 += v * v * v;
  }
  return s2 <= 0 ? 0 : s3 / s2;
}

// A CPU twin of the kernel over one pixel.
struct Twin {
  const std::vector<float>& p;
  const std::vector<float>& sh;
  const std::vector<float>& map;  // mw x mh x 4
  int mw, mh;
  float S(int k) const { return sh[std::clamp(k, 0, int(sh.size()) - 1)]; }
  int n() const { return std::max(int(p[11]), 1); }
  float shift_at(float v, int base) const {
    const float f = (v - p[9]) / p[10];
    if (!(f > 0)) return S(base);
    if (f >= n() - 1) {
      const float last = S(base + n() - 1), prev = S(base + std::max(n() - 2, 0));
      return last + (f - (n() - 1)) * (last - prev);
    }
    const int i = int(std::floor(f));
    return S(base + i) + (S(base + i + 1) - S(base + i)) * (f - i);
  }
  struct G {
    int i0, i1;
    float t;
  };
  G grid(float a, int q) const {
    const float at = p[q], own = p[q + 3], last = std::max(p[q + 4] - 1, 0.f);
    float f = own;
    if (a < at) f = std::max(own - (at - a) / p[q + 1], 0.f);
    else if (a > at) f = std::min(own + (a - at) / p[q + 2], last);
    const int i0 = int(std::floor(f));
    return {i0, std::min(i0 + 1, int(last)), f - i0};
  }
  float shift_of(float v, G g, int first) const {
    const float a = shift_at(v, (first + g.i0) * n());
    return g.t == 0 ? a : a + (shift_at(v, (first + g.i1) * n()) - a) * g.t;
  }
  int tables() const { return int(p[22]) + int(p[27]); }
  float k_of(G g, int first) const {
    const float k0 = S(n() * tables() + first + g.i0);
    if (g.t == 0) return k0;
    const float k1 = S(n() * tables() + first + g.i1);
    return 1 / ((1 - g.t) / k0 + g.t / k1);
  }
  std::array<float, 2> pair(int i, int j) const {
    const int b = n() * tables() + tables() + 2 * (i * int(p[27]) + j);
    return {S(b), S(b + 1)};
  }
  std::array<float, 2> range(G gh, G gs) const {
    std::array<float, 2> r{};
    for (int k = 0; k < 2; ++k) {
      const float a = pair(gh.i0, gs.i0)[k] + (pair(gh.i1, gs.i0)[k] - pair(gh.i0, gs.i0)[k]) * gh.t;
      const float b = pair(gh.i0, gs.i1)[k] + (pair(gh.i1, gs.i1)[k] - pair(gh.i0, gs.i1)[k]) * gh.t;
      r[k] = a + (b - a) * gs.t;
    }
    return r;
  }
  static float own(float u, float near, float k) { return u <= near ? 0 : std::min(k * (u - near) / u, 1.f); }
  std::array<float, 4> sample(int x, int y) const {
    float px = std::clamp((x + p[0] + 0.5f) * mw / p[2] - 0.5f, 0.f, float(mw - 1));
    float py = std::clamp((y + p[1] + 0.5f) * mh / p[3] - 0.5f, 0.f, float(mh - 1));
    int ax = int(px), ay = int(py), bx = std::min(ax + 1, mw - 1), by = std::min(ay + 1, mh - 1);
    float tx = px - ax, ty = py - ay;
    std::array<float, 4> o{};
    for (int c = 0; c < 4; ++c) {
      auto at = [&](int xx, int yy) { return map[(yy * mw + xx) * 4 + c]; };
      float top = at(ax, ay) + (at(bx, ay) - at(ax, ay)) * tx, bot = at(ax, by) + (at(bx, by) - at(ax, by)) * tx;
      o[c] = top + (bot - top) * ty;
    }
    return o;
  }
  void apply(float* c, int x, int y, float e, float mah, float mas) const {
    if (p[7] > 0.5f) {
      const auto at = sample(x, y);
      const float v = std::log2(std::max(norm_of(c), p[4]));
      if (p[16] < 0.5f) e = 0;
      const float ah = p[18] + (p[17] > 0.5f ? mah : 0), as = p[23] + (p[17] > 0.5f ? mas : 0);
      const G gh = grid(ah, 18), gs = grid(as, 23);
      const int nh = int(p[22]);
      const float oh = shift_of(v - e, gh, 0), os = shift_of(v, gs, nh);
      const float u = std::fabs(v - at[0]);
      const float wh = std::fabs(oh) + std::fabs(shift_of(at[0] - e, gh, 0));
      const float ws = std::fabs(os) + std::fabs(shift_of(at[0], gs, nh));
      const float share =
          (wh * own(u, at[2], k_of(gh, 0)) + ws * own(u, at[3], k_of(gs, nh))) / std::max(wh + ws, 1e-6f);
      float s = at[1] + (oh + os - at[1]) * share;
      const auto r = range(gh, gs);
      s = std::isnan(s) ? 0 : std::clamp(s, r[0], r[1]);
      if (s != 0) {
        float gain = std::exp2(s);
        const float hi = std::max({c[0], c[1], c[2]});
        if (s > 0 && hi > 0) gain = std::min(gain, std::max(0.98f / hi, 1.f));
        for (int k = 0; k < 3; ++k) c[k] *= gain;
      }
    }
    const float clip = p[8], yl = LUMA[0] * c[0] + LUMA[1] * c[1] + LUMA[2] * c[2];
    if (yl > 0.4f * clip) {
      const float k = 1 - sstep(0.4f * clip, 1.1f * clip, yl);
      for (int i = 0; i < 3; ++i) c[i] = yl + (c[i] - yl) * k;
    }
  }
};

std::vector<float> image(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> lv(-9, 1.5f), tint(0.6f, 1.4f);
  std::vector<float> v;
  for (int i = 0; i < w * h; ++i) {
    const float b = std::exp2(lv(rng));
    v.insert(v.end(), {b * tint(rng), b, b * tint(rng), 1});
  }
  return v;
}

// A shift list of grids of nh and ns tables from the CPU tables, with their K values and ranges.
std::vector<float> shift_list(const std::vector<float>& ha, const std::vector<float>& sa, uint64_t* n) {
  std::vector<float> curve(2048);
  for (int i = 0; i < 2048; ++i) curve[i] = std::min(std::exp2(-16.0f + 20.0f * i / 2047.0f), 1.0f);
  auto t = gpu::shift_tables(ha, sa, ha[ha.size() / 2], 0, 2, false, curve);
  EXPECT_TRUE(t.ok());
  *n = t->n;
  std::vector<float> s = t->values;
  const size_t nt = ha.size() + sa.size();
  for (size_t k = 0; k < nt; ++k) s.push_back(1.25f + 0.5f * k);
  for (size_t i = 0; i < ha.size(); ++i)
    for (size_t j = 0; j < sa.size(); ++j) {
      float lo = 0, hi = 0;
      for (uint64_t e = 0; e < *n; ++e) {
        const float v = t->values[i * *n + e] + t->values[(ha.size() + j) * *n + e];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      s.insert(s.end(), {lo, hi});
    }
  return s;
}

// A random mw x mh tone map over three highlights and two shadows tables, with the masks' exposure and amounts
// planes of a W x H frame.
struct MapAndMasks {
  gpu::ToneMap tm;
  std::vector<float> ex, am;
};
MapAndMasks map_and_masks(const gpu::ContextRef& ctx, int W, int H, int mw, int mh, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> lv(-8, 1), sh(-0.8f, 1.2f), nr(0.3f, 2.0f), m(-0.9f, 0.9f);
  std::vector<float> mapv;
  MapAndMasks f;
  auto& [tm, ex, am] = f;
  for (int i = 0; i < mw * mh; ++i) mapv.insert(mapv.end(), {lv(rng), sh(rng), nr(rng), nr(rng)});
  for (int i = 0; i < W * H; ++i) {
    ex.insert(ex.end(), {m(rng), 0, 0, 0});
    am.insert(am.end(), {m(rng), m(rng), 0, 0});
  }
  const std::vector<float> ha = {0.5f, 1.0f, 1.5f}, sa = {1.0f, 2.0f};
  tm.shift = std::make_shared<const std::vector<float>>(shift_list(ha, sa, &tm.n));
  tm.map = std::make_shared<GpuTexture>(gputest::make_float_texture(*ctx, mw, mh, TextureFormat::Rgba32Float, mapv));
  tm.context = ctx->generation;
  tm.highlights = {1, ha.size(), ha[1], 0.5f, 0.5f};
  tm.shadows = {0, sa.size(), sa[0], 1, 1};
  tm.range_lo = -1.5f;
  tm.range_hi = 2.5f;
  return f;
}

std::vector<float> run(const gpu::ContextRef& ctx, gpu::TexturePool& pool, const std::vector<float>& src,
                       const gpu::ToneMap* map, float clip, const std::vector<float>* ex,
                       const std::vector<float>* am) {
  const uint32_t w = uint32_t(pool.width), h = uint32_t(pool.height);
  GpuTexture tex = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
  std::optional<GpuTexture> et, at;
  if (ex) et = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, *ex);
  if (am) at = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, *am);
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  GpuTexture out = gpu::record_local_apply(batch, pool, tex, map, clip, et ? &*et : nullptr, at ? &*at : nullptr);
  batch.submit();
  auto got = gputest::read_float_texture(*ctx, out);
  EXPECT_FALSE(scopes.pop_and_log());
  EXPECT_FALSE(tex.valid());  // the input went back to the pool
  return got;
}

float worst(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() != want.size()) return INFINITY;
  float m = 0;
  for (size_t i = 0; i < want.size(); ++i)
    m = std::max(m, std::fabs(got[i] - want[i]) / std::max(1e-3f, std::fabs(want[i])));
  return std::isnan(m) ? INFINITY : m;
}

TEST(HighlightsShadowsApply, WithoutAMapOnlyTheWayToWhiteRuns) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const float clip = 2.0f;
  // Luminance 0.3 of the clip is left alone, 0.75 is led part way, 1.1 and above is gray.
  const float lum[] = {0.3f, 0.75f, 1.1f, 3.0f};
  std::vector<float> src;
  for (float l : lum) src.insert(src.end(), {l * clip * 1.3f, l * clip * 0.9f, l * clip * 0.5f, 1});
  gpu::TexturePool pool(ctx, 4, 1);
  auto got = run(ctx, pool, src, nullptr, clip, nullptr, nullptr);
  ASSERT_EQ(got.size(), 16u);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(got[k], src[k]);
  const float spread = got[4] - got[6];
  EXPECT_GT(spread, 0.0f);
  EXPECT_LT(spread, src[4] - src[6]);
  for (int i : {2, 3}) {
    EXPECT_NEAR(got[i * 4], got[i * 4 + 1], 1e-5f);
    EXPECT_NEAR(got[i * 4 + 1], got[i * 4 + 2], 1e-5f);
  }
}

TEST(HighlightsShadowsApply, MatchesTheCpuReference) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int W = 40, H = 30, mw = 9, mh = 7;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> lv(-8, 1), sh(-0.8f, 1.2f), nr(0.3f, 2.0f);
  std::vector<float> mapv;
  for (int i = 0; i < mw * mh; ++i) mapv.insert(mapv.end(), {lv(rng), sh(rng), nr(rng), nr(rng)});
  struct Case {
    const char* what;
    std::vector<float> ha, sa;
    bool masks;
    uint64_t x0, y0, fw, fh;
  } cases[] = {{"one table each, whole frame", {1.5f}, {2.0f}, false, 0, 0, W, H},
               {"one table each, a band of a larger frame", {-1.0f}, {1.0f}, false, 13, 21, 90, 80},
               {"grids of three and two tables through the masks", {0.5f, 1.0f, 1.5f}, {1.0f, 2.0f}, true, 0, 0, W, H}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gpu::ToneMap tm;
    tm.shift = std::make_shared<const std::vector<float>>(shift_list(c.ha, c.sa, &tm.n));
    tm.map = std::make_shared<GpuTexture>(gputest::make_float_texture(*ctx, mw, mh, TextureFormat::Rgba32Float, mapv));
    tm.context = ctx->generation;
    tm.highlights = {c.ha.size() / 2, c.ha.size(), c.ha[c.ha.size() / 2], 0.5f, 0.5f};
    tm.shadows = {0, c.sa.size(), c.sa[0], 1, 1};
    tm.range_lo = -1.5f;
    tm.range_hi = 2.5f;
    gpu::TexturePool pool(ctx, W, H);
    pool.set_frame(c.fw, c.fh, c.x0, c.y0);
    auto src = image(W, H, 9);
    std::vector<float> ex, am;
    std::uniform_real_distribution<float> m(-0.9f, 0.9f);
    for (int i = 0; i < W * H; ++i) {
      ex.insert(ex.end(), {m(rng), 0, 0, 0});
      am.insert(am.end(), {m(rng), m(rng), 0, 0});
    }
    auto got = run(ctx, pool, src, &tm, 2.0f, c.masks ? &ex : nullptr, c.masks ? &am : nullptr);
    const auto prm = gpu::local_apply_prm(pool, &tm, 2.0f, c.masks, c.masks);
    EXPECT_EQ(prm.size(), 28u);
    EXPECT_EQ(prm[17], c.masks ? 1.0f : 0.0f);
    Twin twin{prm, *tm.shift, mapv, mw, mh};
    std::vector<float> want = src;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int i = y * W + x;
        twin.apply(&want[i * 4], x, y, ex[i * 4], am[i * 4], am[i * 4 + 1]);
      }
    EXPECT_LE(worst(got, want), 2e-4f);
  }
}

// Steps that the parameters leave off are compiled out of the pass's pipeline: without a map, with a map and
// with the masks' planes, that pipeline gives the bits of the kernel with every step compiled in, on light from
// black to past clipping.
TEST(HighlightsShadowsApply, PipelineMadeForTheSettingsGivesTheFullKernelsBits) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int W = 33, H = 21;
  const MapAndMasks f = map_and_masks(ctx, W, H, 9, 7, 5);
  const gpu::ToneMap& tm = f.tm;
  const std::vector<float>&ex = f.ex, &am = f.am;
  auto src = image(W, H, 4);
  for (int k = 0; k < 3; ++k) src[k] = 0, src[4 + k] = 2.0f, src[8 + k] = 9.0f;
  struct Case {
    const char* what;
    const gpu::ToneMap* map;
    bool masks;
  } cases[] = {{"no map", nullptr, false}, {"a map", &tm, false}, {"a map and the masks' planes", &tm, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gpu::TexturePool pool(ctx, W, H);
    auto made = run(ctx, pool, src, c.map, 2.0f, c.masks ? &ex : nullptr, c.masks ? &am : nullptr);
    const auto prm = gpu::local_apply_prm(pool, c.map, 2.0f, c.masks, c.masks);
    // The kernel with every step in, bound as the pass binds it.
    GpuTexture in = gputest::make_float_texture(*ctx, W, H, TextureFormat::Rgba32Float, src);
    GpuTexture et = gputest::make_float_texture(*ctx, W, H, TextureFormat::Rgba32Float, ex);
    GpuTexture at = gputest::make_float_texture(*ctx, W, H, TextureFormat::Rgba32Float, am);
    GpuTexture out = GpuTexture::create(ctx->device, W, H, TextureFormat::Rgba32Float);
    static const std::vector<float> no_tables = {0, 0, 1, 1};
    gpu::KernelBatch batch(ctx, 0);
    gpu::run_kernel(batch, "local_apply",
                    {gpu::Binding::read(in), gpu::Binding::read(c.map ? *tm.map : in), gpu::Binding::written(out),
                     gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, prm)),
                     gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, c.map ? *tm.shift : no_tables)),
                     gpu::Binding::read(c.masks ? et : in), gpu::Binding::read(c.masks ? at : in)},
                    (W + 15) / 16, (H + 15) / 16);
    batch.submit();
    const auto full = gputest::read_float_texture(*ctx, out);
    ASSERT_EQ(made.size(), full.size());
    EXPECT_EQ(std::memcmp(made.data(), full.data(), full.size() * 4), 0);
  }
}

// A frame taller and wider than a group gives, place for place, the bits its bands give as parts of it: every
// row and column is reached once, whatever the frame's size, with the map and the masks' planes.
TEST(HighlightsShadowsApply, ATallFrameEqualsItsBandsBitForBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int W = 19, H = 150, band = 30;
  const MapAndMasks f = map_and_masks(ctx, W, H, 5, 9, 12);
  const gpu::ToneMap& tm = f.tm;
  const std::vector<float>&ex = f.ex, &am = f.am;
  const auto src = image(W, H, 6);
  gpu::TexturePool whole(ctx, W, H);
  const auto all = run(ctx, whole, src, &tm, 2.0f, &ex, &am);
  ASSERT_EQ(all.size(), size_t(W) * H * 4);
  for (int y0 = 0; y0 < H; y0 += band) {
    SCOPED_TRACE(testing::Message() << "band from row " << y0);
    const size_t from = size_t(y0) * W * 4, to = size_t(y0 + band) * W * 4;
    const std::vector<float> part(src.begin() + from, src.begin() + to), pe(ex.begin() + from, ex.begin() + to),
        pa(am.begin() + from, am.begin() + to);
    gpu::TexturePool pool(ctx, W, band);
    pool.set_frame(W, H, 0, y0);
    const auto got = run(ctx, pool, part, &tm, 2.0f, &pe, &pa);
    ASSERT_EQ(got.size(), to - from);
    EXPECT_EQ(std::memcmp(got.data(), all.data() + from, got.size() * 4), 0);
  }
}

TEST(HighlightsShadowsApply, WorkedCases) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // A 1 x 1 map: level -4, shift +1 stop, near 0.5 for both.
  const std::vector<float> mapv = {-4.0f, 1.0f, 0.5f, 0.5f};
  uint64_t n = 0;
  gpu::ToneMap tm;
  tm.shift = std::make_shared<const std::vector<float>>(shift_list({0.0f}, {2.0f}, &n));
  tm.n = n;
  tm.map = std::make_shared<GpuTexture>(gputest::make_float_texture(*ctx, 1, 1, TextureFormat::Rgba32Float, mapv));
  tm.context = ctx->generation;
  tm.range_lo = -3;
  tm.range_hi = 3;
  // Pixel 0 sits at the map's light (norm 2^-4): it takes the map's shift exactly. Pixel 1 has its strongest
  // channel at 0.7: a lift of one stop is held at 0.98 / 0.7. Pixel 2 is a speck 6 stops under the map's light:
  // it takes its own tables' shift.
  const float g = std::exp2(-4.0f);
  std::vector<float> src = {g, g, g, 1, 0.7f, 0.1f, 0.05f, 1, 0.001f, 0.001f, 0.001f, 1};
  std::vector<float> bright_map = {0.0f, 1.0f, 0.5f, 0.5f};
  gpu::TexturePool pool(ctx, 3, 1);
  auto got = run(ctx, pool, src, &tm, 100.0f, nullptr, nullptr);
  ASSERT_EQ(got.size(), 12u);
  EXPECT_NEAR(got[0], 2 * g, 1e-6f);
  const auto prm = gpu::local_apply_prm(pool, &tm, 100.0f, false, false);
  Twin twin{prm, *tm.shift, mapv, 1, 1};
  const float own = twin.shift_of(std::log2(0.001f), {0, 0, 0}, 1);
  EXPECT_GT(own, 1.5f);
  EXPECT_NEAR(got[8], 0.001f * std::exp2(std::clamp(own, -3.f, 3.f)), 1e-6f);

  // The held lift: a map at the bright pixel's own light with a one-stop shift.
  gpu::ToneMap bright = tm;
  const float lv = std::log2(norm_of(&src[4]));
  bright_map[0] = lv;
  bright.map =
      std::make_shared<GpuTexture>(gputest::make_float_texture(*ctx, 1, 1, TextureFormat::Rgba32Float, bright_map));
  gpu::TexturePool pool2(ctx, 3, 1);
  auto held = run(ctx, pool2, src, &bright, 100.0f, nullptr, nullptr);
  EXPECT_NEAR(held[4], 0.98f, 1e-5f);
  EXPECT_NEAR(held[5], 0.1f * 0.98f / 0.7f, 1e-5f);

  // A shift that is not a number leaves the colour as it was.
  gpu::ToneMap lost = tm;
  const std::vector<float> nan_map = {-4.0f, NAN, 0.5f, 0.5f};
  lost.map = std::make_shared<GpuTexture>(gputest::make_float_texture(*ctx, 1, 1, TextureFormat::Rgba32Float, nan_map));
  gpu::TexturePool pool4(ctx, 3, 1);
  auto kept = run(ctx, pool4, src, &lost, 100.0f, nullptr, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(kept[k], src[k]);

  // A map of another context is not read: only the way to white, which does nothing at this clip.
  gpu::ToneMap other = tm;
  other.context = ctx->generation + 1;
  gpu::TexturePool pool3(ctx, 3, 1);
  auto untouched = run(ctx, pool3, src, &other, 100.0f, nullptr, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(untouched[i], src[i]);
}

}  // namespace
