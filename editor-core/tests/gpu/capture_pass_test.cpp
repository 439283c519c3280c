// Capture sharpening: when the step runs and with which blur, and the sharpening on the GPU against a CPU
// reference of its kernels (whole frame, a band of a larger frame, and a run stopped after five iterations).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "filters/boxmean.h"
#include "filters/filters.h"
#include "gpu/capture_pass.h"
#include "gpu/dev_filters.h"
#include "gpu/dispatch.h"
#include "gpu_test_util.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;

TEST(CaptureSharpening, WhenItRunsAndWithWhichBlur) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::TexturePool pool(ctx, 50, 40);
  pool.set_frame(500, 400, 100, 60);
  const gpu::CaptureBlur b{1.0f, 1.3f, 0.01f, true};
  struct Case {
    const char* what;
    float amount, radius;
    bool scan;
    std::optional<gpu::CaptureBlur> blur;
    float scale;
    bool on;
    float sc, se;
  } cases[] = {
      {"amount 0", 0, 0, false, b, 1, false, 0, 0},
      {"no measurement", 1, 0, false, std::nullopt, 1, false, 0, 0},
      {"a radius without a measurement", 1, 1.2f, false, std::nullopt, 1, false, 0, 0},
      {"a film scan", 1, 0, true, b, 1, false, 0, 0},
      {"each its own sigma", 1, 0, false, b, 1, true, 1.0f, 1.3f},
      {"close sigmas merged", 1, 0, false, gpu::CaptureBlur{1.0f, 1.1f, 0.01f, true}, 1, true, 1.05f, 1.05f},
      {"the radius replaces both, scaled", 1, 1.2f, false, b, 0.5f, true, 0.6f, 0.6f},
      {"a quarter preview of sigma 1.2 is too fine", 1, 1.2f, false, b, 0.25f, false, 0, 0},
      {"the scale is held at 1", 1, 0, false, b, 3, true, 1.0f, 1.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = gpu::capture_params(c.amount, c.radius, c.scan, c.blur, c.scale, pool);
    ASSERT_EQ(p.has_value(), c.on);
    if (!p) continue;
    EXPECT_FLOAT_EQ(p->sigma_center, c.sc);
    EXPECT_FLOAT_EQ(p->sigma_edge, c.se);
    EXPECT_FLOAT_EQ(p->noise, std::min(c.scale, 1.0f) * 0.01f);
    EXPECT_EQ(p->frame_w, 500u);
    EXPECT_EQ(p->oy, 60u);
  }
  // The noise never falls under 1e-5.
  auto quiet = gpu::capture_params(1, 0, false, gpu::CaptureBlur{1, 1, 0, true}, 1, pool);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->noise, 1e-5f);
}

// ---- CPU reference

using Plane = std::vector<float>;

Plane guided_self(const Plane& g, int w, int h, int r, float eps) {
  Plane ii(g.size());
  for (size_t i = 0; i < g.size(); ++i) ii[i] = g[i] * g[i];
  auto mi = box_mean_f32(g, w, h, r), mii = box_mean_f32(ii, w, h, r);
  Plane a(g.size()), b(g.size());
  for (size_t i = 0; i < g.size(); ++i) {
    a[i] = (mii[i] - mi[i] * mi[i]) / (mii[i] - mi[i] * mi[i] + eps);
    b[i] = mi[i] - a[i] * mi[i];
  }
  auto ma = box_mean_f32(a, w, h, r), mb = box_mean_f32(b, w, h, r);
  Plane out(g.size());
  for (size_t i = 0; i < g.size(); ++i) out[i] = ma[i] * g[i] + mb[i];
  return out;
}

Plane blurred(Plane p, int w, int h, float sigma) {
  gaussian_blur_plane(p, w, h, sigma);
  return p;
}

std::vector<float> reference(const std::vector<float>& src, int w, int h, const gpu::CaptureParams& p, int iterations) {
  const size_t n = size_t(w) * h;
  Plane y(n), sq(n);
  for (size_t i = 0; i < n; ++i) {
    y[i] = 0.25f * src[i * 4] + 0.5f * src[i * 4 + 1] + 0.25f * src[i * 4 + 2];
    sq[i] = std::sqrt(std::max(y[i], 0.f));
  }
  const float dev = p.noise / 0.84852815f;
  Plane s = guided_self(sq, w, h, 2, 9 * dev * dev);
  Plane base(n), base2(n);
  for (size_t i = 0; i < n; ++i) {
    const float v = std::max(s[i], 0.f);
    base[i] = std::max(v * v, 1e-6f);
    base2[i] = base[i] * base[i];
  }
  auto t_at = [&](int x, int yy) {
    const float cx = p.frame_w * 0.5f, cy = p.frame_h * 0.5f;
    const float dx = p.ox + x + 0.5f - cx, dy = p.oy + yy + 0.5f - cy;
    return std::clamp((dx * dx + dy * dy) / (cx * cx + cy * cy), 0.f, 1.f);
  };
  Plane est = base;
  for (int it = 0; it < iterations; ++it) {
    Plane bc = blurred(est, w, h, p.sigma_center), be = blurred(est, w, h, p.sigma_edge);
    Plane ratio(n);
    for (int yy = 0; yy < h; ++yy)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(yy) * w + x;
        const float o = base[i], b = bc[i] + (be[i] - bc[i]) * t_at(x, yy);
        const float r = o / std::max(b, 1e-6f);
        const float d = 0.3f * p.noise * std::sqrt(std::max(o / 0.18f, 0.05f));
        const float z = (o - b) / std::max(2 * d, 1e-9f);
        ratio[i] = 1 + (r - 1) * std::min(z * z, 1.f);
      }
    Plane rc = blurred(ratio, w, h, p.sigma_center), re = blurred(ratio, w, h, p.sigma_edge);
    for (int yy = 0; yy < h; ++yy)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(yy) * w + x;
        est[i] *= std::clamp(rc[i] + (re[i] - rc[i]) * t_at(x, yy), 0.5f, 2.f);
      }
  }
  Plane m1 = blurred(base, w, h, 1.5f), m2 = blurred(base2, w, h, 1.5f);
  std::vector<float> out(src.size());
  for (int yy = 0; yy < h; ++yy)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(yy) * w + x;
      float lo = 3e38f, hi = -3e38f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int px = x + dx, py = yy + dy;
          if (px < 0 || py < 0 || px >= w || py >= h) continue;
          lo = std::min(lo, base[size_t(py) * w + px]);
          hi = std::max(hi, base[size_t(py) * w + px]);
        }
      const float m = 0.1f * (hi - lo);
      const float sharp = std::clamp(est[i], lo - m, hi + m);
      const float o = std::max(sharp + (y[i] - base[i]), 0.f);
      const float sd = std::sqrt(std::max(m2[i] - m1[i] * m1[i], 0.f));
      const float nd = p.noise * std::sqrt(std::max(y[i], 1e-4f) / 0.18f);
      const float t = std::clamp((sd / (2 * nd) - 0.5f) * 2, 0.f, 1.f);
      const float y2 = std::max(y[i] + p.amount * t * (o - y[i]), 0.f);
      for (int k = 0; k < 3; ++k) out[i * 4 + k] = y[i] > 1e-6f ? src[i * 4 + k] * (y2 / y[i]) : src[i * 4 + k];
      out[i * 4 + 3] = src[i * 4 + 3];
    }
  return out;
}

std::vector<float> scene(int w, int h) {
  std::mt19937 rng(17);
  std::normal_distribution<float> noise(0, 0.004f);
  std::vector<float> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Soft edges and a fine grid, blurred by the "lens", plus noise.
      const float e = 0.05f + 0.5f / (1 + std::exp(-(x - w / 2.0f) / 1.2f)) + 0.2f * ((x / 3 + y / 3) % 2);
      v.insert(v.end(), {e * 0.9f + noise(rng), e + noise(rng), e * 1.1f + noise(rng), 0.75f});
    }
  // A black pixel keeps its colour.
  v[4 * 5] = v[4 * 5 + 1] = v[4 * 5 + 2] = 0;
  return v;
}

float worst(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() != want.size()) return INFINITY;
  float m = 0;
  for (size_t i = 0; i < want.size(); ++i)
    m = std::max(m, std::fabs(got[i] - want[i]) / std::max(0.05f, std::fabs(want[i])));
  return std::isnan(m) ? INFINITY : m;
}

TEST(CaptureSharpening, MatchesTheCpuReference) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 48, h = 36;
  const auto src = scene(w, h);
  const gpu::CaptureBlur wide{0.9f, 1.4f, 0.004f, true}, narrow{0.6f, 0.9f, 0.004f, true};
  struct Case {
    const char* what;
    uint64_t fw, fh, ox, oy;
    bool cancel;
    gpu::CaptureBlur blur;
  } cases[] = {{"whole frame", w, h, 0, 0, false, wide},
               {"a band of a larger frame", 300, 200, 120, 30, false, wide},
               {"cancelled after the first submit", w, h, 0, 0, true, wide},
               // A processor-run device's whole-step kernels leave their estimate four pixels a texel.
               {"cancelled after the first submit, a narrower blur", w, h, 0, 0, true, narrow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gpu::TexturePool pool(ctx, w, h);
    pool.set_frame(c.fw, c.fh, c.ox, c.oy);
    auto p = gpu::capture_params(0.8f, 0, false, c.blur, 1, pool);
    ASSERT_TRUE(p);
    GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
    GpuTexture out = GpuTexture::create(ctx->device, w, h, TextureFormat::Rgba32Float);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    int asked = 0;
    gpu::capture_sharpen(batch, pool, in, out, *p, [&] {
      ++asked;
      return c.cancel;
    });
    batch.submit();
    auto got = gputest::read_float_texture(*ctx, out);
    EXPECT_FALSE(scopes.pop_and_log());
    EXPECT_EQ(asked, c.cancel ? 1 : 2);
    auto want = reference(src, w, h, *p, c.cancel ? 5 : 10);
    EXPECT_LE(worst(got, want), 5e-4f);
    // The lens output is untouched and the black pixel kept.
    EXPECT_EQ(gputest::read_float_texture(*ctx, in), src);
    EXPECT_EQ(got[20], 0.0f);
    // Sharpening moved the edge.
    float moved = 0;
    for (size_t i = 0; i < got.size(); ++i) moved = std::max(moved, std::fabs(got[i] - src[i]));
    EXPECT_GT(moved, 0.01f);
  }
}

}  // namespace

namespace {

// A band of a larger frame, sharpened with a margin, gives the whole frame's pixels inside it: the blur's blend
// from the centre to the corners follows the whole frame. With a blur the line kernels take and one the
// whole-step kernels of a processor-run device take, whose strips then start at other rows in the band.
TEST(CaptureSharpening, BandEqualsTheWholeFrameInside) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 48, h = 200, y0 = 31, y1 = 171, margin = 48;
  std::vector<float> src;
  for (int part = 0; part < 5; ++part) {
    auto s = scene(w, 40);
    src.insert(src.end(), s.begin(), s.end());
  }
  for (const gpu::CaptureBlur blur : {gpu::CaptureBlur{0.9f, 1.4f, 0.004f, true},
                                     gpu::CaptureBlur{0.6f, 0.9f, 0.004f, true}}) {
    SCOPED_TRACE(blur.edge);
    auto develop = [&](int first, int rows) {
      gpu::TexturePool pool(ctx, w, rows);
      pool.set_frame(w, h, 0, first);
      auto p = gpu::capture_params(0.8f, 0, false, blur, 1, pool);
      std::vector<float> part(src.begin() + size_t(first) * w * 4, src.begin() + size_t(first + rows) * w * 4);
      GpuTexture in = gputest::make_float_texture(*ctx, w, rows, TextureFormat::Rgba32Float, part);
      GpuTexture out = GpuTexture::create(ctx->device, w, rows, TextureFormat::Rgba32Float);
      gpu::ErrorScopes scopes(*ctx);
      gpu::KernelBatch batch(ctx, 0);
      gpu::capture_sharpen(batch, pool, in, out, *p);
      batch.submit();
      auto got = gputest::read_float_texture(*ctx, out);
      EXPECT_FALSE(scopes.pop_and_log());
      return got;
    };
    const auto whole = develop(0, h);
    const auto band = develop(y0, y1 - y0);
    float worst = 0;
    for (int y = y0 + margin; y < y1 - margin; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          const float a = whole[(size_t(y) * w + x) * 4 + c];
          const float b = band[(size_t(y - y0) * w + x) * 4 + c];
          worst = std::max(worst, std::fabs(a - b) / std::max(0.05f, std::fabs(a)));
        }
    EXPECT_LE(worst, 1e-5f);
  }
}

}  // namespace

namespace {

// 16-bit extremes: values on the 1/65535 grid from black through the first steps to full scale, hard steps
// between them, a clipped block, and noise.
std::vector<float> extremes_scene(int w, int h) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> grain(-40, 40);
  std::vector<float> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int level = ((x / 7 + y / 5) % 4 == 0) ? 0 : ((x / 7 + y / 5) % 4 == 1) ? 1 : (x % 11 < 5) ? 65535 : 9000;
      if (level > 1 && level < 65535) level += grain(rng);
      if (x > w - 9 && y < 9) level = 65535;
      const float c = float(level) / 65535.0f;
      v.insert(v.end(), {c, c, c, 1.0f});
    }
  return v;
}

// The line kernels of a processor-run device (the blur's column pass working out the ratio, the step and the
// finish as it sums), its whole-step kernels for blurs of reach up to 4 (strips of 16 columns walking 128 rows,
// four pixels a texel) and the per-pixel kernels after the blur give the same sharpening as the CPU reference, at
// odd sizes across the lines' 128-place segments and the strips' edges, on 16-bit extremes, with one blur or two
// (one of them under 0.2 px, which leaves the plane as it is), and on parts of a larger frame; and the routes
// agree.
TEST(CaptureSharpening, LineAndPixelRoutesMatchTheCpuReference) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    const char* what;
    int w, h;
    bool extremes;
    gpu::CaptureBlur blur;
    uint64_t fw, fh, ox, oy;
  } cases[] = {
      {"odd sizes across segments, two blurs", 261, 133, false, {0.9f, 1.4f, 0.004f, true}, 261, 133, 0, 0},
      {"one column", 1, 150, false, {0.9f, 1.4f, 0.004f, true}, 1, 150, 0, 0},
      {"one row", 140, 1, false, {1.2f, 1.2f, 0.004f, true}, 140, 1, 0, 0},
      {"16-bit extremes, one blur", 131, 129, true, {1.1f, 1.15f, 0.002f, true}, 131, 129, 0, 0},
      {"16-bit extremes, the widest blur", 67, 45, true, {2.4f, 3.0f, 0.002f, true}, 67, 45, 0, 0},
      {"a centre blur under 0.2 px", 53, 41, false, {0.1f, 0.6f, 0.004f, true}, 53, 41, 0, 0},
      {"a part of a larger frame", 129, 70, true, {0.8f, 1.6f, 0.003f, true}, 400, 300, 270, 230},
      {"whole steps: widths across strips, two blurs", 97, 131, false, {0.5f, 0.7f, 0.004f, true}, 97, 131, 0, 0},
      {"whole steps: narrower than a strip, rows across segments", 7, 261, true, {0.6f, 0.9f, 0.003f, true}, 7, 261,
       0, 0},
      {"whole steps: one column", 1, 140, false, {0.6f, 0.6f, 0.004f, true}, 1, 140, 0, 0},
      {"whole steps: two rows", 50, 2, true, {0.45f, 0.45f, 0.002f, true}, 50, 2, 0, 0},
      {"whole steps: 16-bit extremes at their widest reach", 65, 67, true, {1.3f, 1.3f, 0.002f, true}, 65, 67, 0, 0},
      {"whole steps: a band of a larger frame", 83, 150, true, {0.9f, 1.2f, 0.003f, true}, 500, 400, 17, 250},
  };
  const bool own = ctx->processor_run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto src = c.extremes ? extremes_scene(c.w, c.h) : scene(c.w, c.h);
    std::vector<std::vector<float>> by_route;
    for (bool lines : {true, false}) {
      SCOPED_TRACE(lines ? "line kernels" : "per-pixel kernels");
      ctx->processor_run = lines;
      gpu::TexturePool pool(ctx, c.w, c.h);
      pool.set_frame(c.fw, c.fh, c.ox, c.oy);
      auto p = gpu::capture_params(0.8f, 0, false, c.blur, 1, pool);
      ASSERT_TRUE(p);
      GpuTexture in = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, src);
      GpuTexture out = GpuTexture::create(ctx->device, c.w, c.h, TextureFormat::Rgba32Float);
      gpu::ErrorScopes scopes(*ctx);
      gpu::KernelBatch batch(ctx, 0);
      gpu::capture_sharpen(batch, pool, in, out, *p);
      batch.submit();
      by_route.push_back(gputest::read_float_texture(*ctx, out));
      EXPECT_FALSE(scopes.pop_and_log());
      EXPECT_LE(worst(by_route.back(), reference(src, c.w, c.h, *p, 10)), 5e-4f);
    }
    EXPECT_LE(worst(by_route[0], by_route[1]), 1e-5f);
  }
  ctx->processor_run = own;
}

}  // namespace

namespace {

// One Richardson-Lucy step on a processor-run device, through the whole-step kernel (cap_step, four pixels a
// texel, its row sums kept in registers) and through the line kernels (cap_rows, cap_ratio_cols, cap_rows,
// cap_update_cols), from the same estimate and observation. The two make the same sums term by term in the same
// order, so they agree to the bit: at every reach the whole-step kernel takes, with the corners' own blur and
// without, at widths across its 16-column strips and heights across its 128-row segments (its rows kept in rings
// of 2r + 1, whose last turn runs past the segment), on 16-bit extremes and on a band of a larger frame.
struct StepCase {
  int w, h;
  float centre, edge;
  uint64_t fw, fh, ox, oy;
};

std::vector<float> step_plane(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_real_distribution<float> any(0.0f, 1.0f);
  std::vector<float> v(size_t(w) * h);
  for (float& x : v) {
    const int k = pick(rng);
    // The observation is held at or above 1e-6, as cap_obs keeps it.
    x = k == 0 ? 1e-6f : k == 1 ? 1.0f / 65535.0f : k == 2 ? 1.0f : k == 3 ? 2.0f / 65535.0f : any(rng);
  }
  return v;
}

// A plane four pixels a texel, the last column repeated past the plane's end (as cap_obs4 leaves it).
std::vector<float> quads_of(const std::vector<float>& v, int w, int h) {
  const int qw = (w + 3) / 4;
  std::vector<float> q(size_t(qw) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 4 * qw; ++x) q[(size_t(y) * qw) * 4 + x] = v[size_t(y) * w + std::min(x, w - 1)];
  return q;
}

std::vector<float> one_step(const gpu::ContextRef& ctx, const StepCase& c, bool strips, const std::vector<float>& est,
                            const std::vector<float>& obs) {
  auto weights_of = [](float s) { return s >= 0.2f ? gpu::gaussian_weights(s) : std::vector<float>{1.0f}; };
  const std::vector<float> kc = weights_of(c.centre), ke = weights_of(c.edge);
  const int reach = int(std::max(kc.size(), ke.size()) / 2);
  const bool pair = std::fabs(c.edge - c.centre) >= 0.02f;
  std::vector<float> weights(50, 0.0f);
  auto place = [&](const std::vector<float>& k, size_t at) {
    const int r = int(k.size() / 2);
    for (int d = -r; d <= r; ++d) weights[at + size_t(24 - reach + d)] = k[size_t(d + r)];
  };
  place(kc, 0);
  place(ke, 25);
  const float wf = float(c.w), hf = float(c.h);
  const std::vector<float> columns_prm{wf, hf, float(reach), float(c.ox), float(c.oy), float(c.fw), float(c.fh),
                                       0.3f * 0.004f, 2.0f};
  const gpu::Binding prm = gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, columns_prm));
  const gpu::Binding kw = gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, weights));
  const std::vector<uint32_t> constants{pair ? 1u : 0u, 0u, uint32_t(reach)};
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  std::vector<float> got;
  if (strips) {
    const uint32_t qw = uint32_t((c.w + 3) / 4);
    GpuTexture e = gputest::make_float_texture(*ctx, qw, c.h, TextureFormat::Rgba32Float, quads_of(est, c.w, c.h));
    GpuTexture o = gputest::make_float_texture(*ctx, qw, c.h, TextureFormat::Rgba32Float, quads_of(obs, c.w, c.h));
    GpuTexture next = GpuTexture::create(ctx->device, qw, c.h, TextureFormat::Rgba32Float);
    gpu::run_kernel_over(batch, "cap_step", {gpu::Binding::read(e), gpu::Binding::read(o), gpu::Binding::written(next),
                                             prm, kw},
                         (c.w + 15) / 16, (c.h + 127) / 128, constants);
    batch.submit();
    const std::vector<float> q = gputest::read_float_texture(*ctx, next);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) got.push_back(q[size_t(y) * qw * 4 + x]);
  } else {
    GpuTexture e = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::R32Float, est);
    GpuTexture o = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::R32Float, obs);
    auto plane = [&] { return GpuTexture::create(ctx->device, c.w, c.h, TextureFormat::R32Float); };
    GpuTexture centre_rows = plane(), edge_rows = plane(), ratio = plane(), next = plane();
    const gpu::Binding rows_prm = gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, std::vector<float>{wf, hf,
                                                                                                   float(reach)}));
    auto rows = [&](const GpuTexture& t) {
      gpu::run_kernel_over(batch, "cap_rows",
                           {gpu::Binding::read(t), gpu::Binding::written(centre_rows), gpu::Binding::written(edge_rows),
                            rows_prm, kw},
                           c.h, (c.w + 127) / 128, constants);
    };
    auto columns = [&](const char* kernel, const GpuTexture& other, const GpuTexture& dst) {
      gpu::run_kernel_over(batch, kernel,
                           {gpu::Binding::read(centre_rows), gpu::Binding::read(edge_rows), gpu::Binding::read(other),
                            gpu::Binding::written(dst), prm, kw},
                           (c.w + 1) / 2, (c.h + 127) / 128, constants);
    };
    rows(e);
    columns("cap_ratio_cols", o, ratio);
    rows(ratio);
    columns("cap_update_cols", e, next);
    batch.submit();
    got = gputest::read_float_texture(*ctx, next);
  }
  EXPECT_FALSE(scopes.pop_and_log());
  return got;
}

TEST(CaptureSharpening, AWholeStepEqualsTheLineKernelsStepToTheBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const StepCase cases[] = {
      {1, 1, 0.3f, 0.3f, 1, 1, 0, 0},             // reach 1, one pixel
      {17, 129, 0.3f, 0.31f, 17, 129, 0, 0},      // reach 1, a strip and a column past, a row past a segment
      {97, 131, 0.5f, 0.62f, 97, 131, 0, 0},      // reach 2
      {7, 261, 0.6f, 0.9f, 7, 261, 0, 0},         // reach 3, narrower than a strip, rows across segments
      {33, 2, 0.9f, 0.9f, 33, 2, 0, 0},           // reach 3, one blur, two rows
      {65, 140, 1.3f, 1.3f, 65, 140, 0, 0},       // reach 4, one blur
      {50, 256, 1.1f, 1.3f, 50, 256, 0, 0},       // reach 4, two whole segments
      {83, 150, 0.9f, 1.2f, 500, 400, 17, 250},   // reach 4, a band of a larger frame
      {1, 140, 0.1f, 0.6f, 1, 140, 0, 0},         // a centre blur under 0.2 px, one column
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " sigma " << c.centre << "/" << c.edge);
    const auto est = step_plane(c.w, c.h, 11), obs = step_plane(c.w, c.h, 12);
    const auto lines = one_step(ctx, c, false, est, obs), strips = one_step(ctx, c, true, est, obs);
    ASSERT_EQ(lines.size(), strips.size());
    size_t differ = 0;
    for (size_t i = 0; i < lines.size(); ++i) differ += std::memcmp(&lines[i], &strips[i], 4) != 0;
    EXPECT_EQ(differ, 0u) << "of " << lines.size();
  }
}

}  // namespace
