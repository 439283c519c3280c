// Noise reduction and sharpening on the GPU against a CPU reference of its kernels: colour models (near, far and
// the fused join), the noise deviation, the luminance pyramid of non-local means on a whole frame and on a band
// at an odd offset, the early step on linear light, and the tables' worked values.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "filters/boxmean.h"
#include "filters/filters.h"
#include "gpu/noise_pass.h"
#include "gpu/texture.h"
#include "gpu_test_util.h"

namespace {

namespace ns = gpu::noise_steps;
using gpu::GpuTexture;
using gpu::TextureFormat;
using Plane = std::vector<float>;

// The weights add up to 1, so a gray pixel's luminance equals its channels and its three chroma
// differences come out as zero.
constexpr float LUMA[3] = {0.28804f, 0.711874f, 0.000086f};

// Plain arithmetic with no GPU context, so these checks run even where the GPU tests are skipped.
TEST(NoiseSteps, WorkedValues) {
  const gpu::NoiseMeasure m;  // no measurement: the default
  EXPECT_EQ(ns::pyramid_levels(1.0f), 3);
  EXPECT_EQ(ns::pyramid_levels(0.5f), 2);
  EXPECT_EQ(ns::pyramid_levels(0.25f), 1);
  EXPECT_EQ(ns::pyramid_levels(0.01f), 1);
  EXPECT_EQ(ns::near_radius(1), 7u);
  EXPECT_EQ(ns::far_radius(1, 1), 42u);
  EXPECT_FLOAT_EQ(ns::far_eps(1), 0.005f);
  // The far radius shrinks with both the colour amount and the preview scale: 42 pixels at amount
  // 1, 5 at 0.3, and 1 when the preview is also a tenth of full size.
  EXPECT_EQ(ns::far_radius(0.3f, 1), 5u);
  EXPECT_EQ(ns::far_radius(0.3f, 0.1f), 1u);
  // A quarter preview is two halvings: the second coarse ratio, and fine 0.65 n^2 + 1.35.
  EXPECT_FLOAT_EQ(ns::ratio(2, m), 0.5f);
  EXPECT_FLOAT_EQ(ns::fine(2, 0.5f), 0.65f * 0.25f + 1.35f);
  EXPECT_FLOAT_EQ(ns::ratio(0.5f, m), 0.9f);
  // A tenth scale is about 3.32 halvings, past the third and last coarse ratio. From there the
  // ratio halves with each further halving: 2^(3 - 3.32) is 0.8, times 0.3 gives 0.24.
  const float x = -std::log2(0.1f);
  EXPECT_FLOAT_EQ(ns::ratio(x, m), std::exp2(3 - x) * 0.3f);

  // Levels on the whole frame's grid: a band at an odd offset starts its blocks one pixel earlier.
  auto l = gpu::noise_levels(3, 1, 10, 7, 3);
  // Fatal on a mismatch, because the lines below index levels 1 and 2.
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1].x, 1u);
  EXPECT_EQ(l[1].phase_x, 1u);
  EXPECT_EQ(l[1].phase_y, 1u);
  EXPECT_EQ(l[1].width, 6u);   // pixels 3..12 lie in blocks 1..6
  EXPECT_EQ(l[1].height, 4u);  // 1..7 in 0..3
  // Level 2 is built from level 1's blocks, not from pixels: blocks 1..6 halve to 0..3, so the
  // start falls to 0 and four blocks cover the width.
  EXPECT_EQ(l[2].x, 0u);
  EXPECT_EQ(l[2].width, 4u);   // 1..6 in 0..3

  // Balancing: each root product replaced by the mean of its channels; a singular transform gives the identity.
  gpu::ShotColor c;
  c.gains = {2, 1, 1.5f};
  // The second root of the first row is the square root of green times blue. As the mean of the
  // two it gives half its weight, 0.1, to each, and the gains then scale that to 0.1 for green and
  // 0.15 for blue.
  c.roots = {0, 0.2f, 0, 0, 0, 0, 0, 0, 0};
  auto [mm, inv] = ns::balance_matrices(c);
  EXPECT_FLOAT_EQ(mm[0], 2.0f);
  EXPECT_FLOAT_EQ(mm[1], 1.0f * (0 + 0.1f));
  EXPECT_FLOAT_EQ(mm[2], 1.5f * 0.1f);
  // First row of the matrix times first column of its inverse, which has to be 1 if the two undo
  // each other.
  float prod00 = mm[0] * inv[0] + mm[1] * inv[3] + mm[2] * inv[6];
  EXPECT_NEAR(prod00, 1.0f, 1e-6f);
  gpu::ShotColor singular;
  // Three equal rows have no inverse, so both returned matrices must fall back to the identity.
  singular.linear = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  auto [sm, si] = ns::balance_matrices(singular);
  EXPECT_EQ(sm, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(si, sm);
}

// ---- CPU reference

float P(float v) { return v <= 0 ? 0 : std::pow(v, 1 / 2.2f); }
// Undoes P for positive values. Both map zero and below to 0, so a negative luminance sent through
// the pair comes back as 0, not as itself.
float Pi(float v) { return v <= 0 ? 0 : std::pow(v, 2.2f); }

// One row-major channel. Reads outside the image repeat the nearest edge pixel, which is what lets
// the filters below run over borders without cases of their own. The size must not be zero, or the
// clamp has no valid range.
struct Img {
  int w, h;
  Plane v;
  float at(int x, int y) const { return v[size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]; }
};

Plane box(const Plane& p, int w, int h, int r) { return box_mean_f32(p, w, h, r); }

// Models of three chroma planes guided by i: (a0, b0, a1, b1, a2, b2), each averaged.
std::array<Plane, 6> guided3(const Plane& i, const std::array<Plane, 3>& p, int w, int h, int r, float eps) {
  // A guided filter: in each window a plane is fitted as a * guide + b by least squares. The
  // window sums come from box means of the guide, its square, the plane and their product, so the
  // cost does not depend on the radius.
  const size_t n = i.size();
  Plane ii(n);
  for (size_t k = 0; k < n; ++k) ii[k] = i[k] * i[k];
  auto mi = box(i, w, h, r), mii = box(ii, w, h, r);
  std::array<Plane, 6> out;
  for (int c = 0; c < 3; ++c) {
    Plane ip(n);
    for (size_t k = 0; k < n; ++k) ip[k] = i[k] * p[c][k];
    auto mp = box(p[c], w, h, r), mip = box(ip, w, h, r);
    Plane a(n), b(n);
    for (size_t k = 0; k < n; ++k) {
      // Covariance over variance plus eps. Where the guide varies much more than eps the slope
      // follows its edges; where it is flat, a goes to 0 and b to the window's mean. With
      // covariance and variance both 0.01 and eps 0.005, a is 0.67. Eps also keeps a constant
      // guide from dividing by zero.
      a[k] = (mip[k] - mi[k] * mp[k]) / (mii[k] - mi[k] * mi[k] + eps);
      b[k] = mp[k] - a[k] * mi[k];
    }
    // A pixel lies in many windows, each with its own fit, so the coefficients are averaged before
    // use. The a-then-b order per plane is what reference() and the GPU comparison index by 2 * c
    // and 2 * c + 1.
    out[2 * c] = box(a, w, h, r);
    out[2 * c + 1] = box(b, w, h, r);
  }
  return out;
}

// Non-local means: each pixel moves towards the mean of its 13 x 13 neighbourhood, weighted by how
// closely the 5 x 5 patches around the two pixels agree.
Img nlm(const Img& lum, const Img& dev, float amount, bool linear) {
  Img o{lum.w, lum.h, Plane(lum.v.size())};
  // Patches are compared on the encoded scale even for linear input, because dev holds deviations
  // on that scale. The values averaged stay linear.
  auto wv = [&](int x, int y) { return linear ? P(lum.at(x, y)) : lum.at(x, y); };
  for (int y = 0; y < lum.h; ++y)
    for (int x = 0; x < lum.w; ++x) {
      const float sig = dev.at(x, y), c = lum.at(x, y);
      float acc = 0, sum = 0, most = 0;
      for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
          // The centre's patch matches itself exactly and would always get the full weight of 1,
          // so it is left out here and weighted after the loop.
          if (!dx && !dy) continue;
          float d2 = 0;
          for (int j = -2; j <= 2; ++j)
            for (int i = -2; i <= 2; ++i) {
              const float d = wv(x + i, y + j) - wv(x + dx + i, y + dy + j);
              d2 += d * d;
            }
          // Two noisy copies of the same patch differ by 2 * sig^2 on average, so that much costs
          // nothing. With sig 0.02, a mean squared difference of 0.0008 keeps weight 1 and one of
          // 0.0021 falls to about 0.37. The 1e-12 covers a deviation of zero.
          const float w = std::exp(-std::max(d2 / 25 - 2 * sig * sig, 0.f) / std::max(1.8f * 1.8f * sig * sig, 1e-12f));
          acc += w * lum.at(x + dx, y + dy);
          sum += w;
          most = std::max(most, w);
        }
      // The pixel counts as much as its best match. If no neighbour resembles it, the 1e-6 floor
      // keeps the division defined and the pixel nearly unchanged.
      const float own = std::max(most, 1e-6f);
      o.v[size_t(y) * lum.w + x] = c + ((acc + own * c) / (sum + own) - c) * amount;
    }
  return o;
}

// Halves a plane on the whole frame's grid, not on the band's own. The phase is 1 where the band
// starts on the second pixel of a block: the first block then covers pixels -1 and 0, and the
// clamp in at() reads pixel 0 for both.
Img block_mean(const Img& f, const gpu::NoiseLevel& c) {
  Img o{int(c.width), int(c.height), Plane(c.width * c.height)};
  for (int y = 0; y < o.h; ++y)
    for (int x = 0; x < o.w; ++x) {
      float s = 0;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) s += f.at(2 * x - int(c.phase_x) + i, 2 * y - int(c.phase_y) + j);
      o.v[size_t(y) * o.w + x] = s / 4;
    }
  return o;
}

// One case for the reference. The settings are, in order, luminance noise, colour noise,
// sharpening and sharpening radius. The offset x0, y0 matters only for how pixels pair into
// pyramid blocks.
struct Inputs {
  gpu::NoiseSettings s;
  float scale;
  bool shot, linear;
  uint64_t x0, y0;
};

// The whole chain on the CPU: luminance and chroma are split, colour models fitted to the chroma,
// a noise deviation estimated per pixel, the luminance reduced through the pyramid, and all joined
// again with sharpening. A null shot means no deviation, and then no luminance reduction whatever
// the slider says.
std::vector<float> reference(const std::vector<float>& src, int w, int h, const Inputs& in, const Plane* shot,
                             const gpu::NoiseMeasure& m) {
  const size_t n = size_t(w) * h;
  const auto& s = in.s;
  Plane y(n), ol(n);
  std::array<Plane, 3> ch{Plane(n), Plane(n), Plane(n)};  // cb, cr, cg
  for (size_t k = 0; k < n; ++k) {
    const float* c = &src[k * 4];
    // Luminance is taken from linear colour and encoded afterwards. The guide y is encoded in both
    // modes; ol keeps the linear value, negatives included, for the linear mode.
    const float l = LUMA[0] * c[0] + LUMA[1] * c[1] + LUMA[2] * c[2];
    y[k] = P(l);
    ol[k] = l;
    if (in.linear) ch[0][k] = c[2] - l, ch[1][k] = c[0] - l, ch[2][k] = c[1] - l;
    else ch[0][k] = P(c[2]) - y[k], ch[1][k] = P(c[0]) - y[k], ch[2][k] = P(c[1]) - y[k];
  }
  std::optional<std::array<Plane, 6>> near, far;
  // The near models exist only above a colour amount of 0.5 and never give the colour directly;
  // they only limit how far the wide far models may stray.
  if (s.noise_color > 0.5f) near = guided3(y, ch, w, h, int(ns::near_radius(in.scale)), 0.003f);
  if (s.noise_color > 0) far = guided3(y, ch, w, h, int(ns::far_radius(s.noise_color, in.scale)), ns::far_eps(s.noise_color));
  // Scale expressed as halvings: 1 gives 0 and 0.25 gives 2. The limits keep the logarithm finite
  // and treat anything above full size as full size.
  const float x0 = -std::log2(std::min(std::max(in.scale, 0.0001f), 1.f));
  std::optional<Plane> sigma;
  if (shot) {
    // Local sums for a straight-line fit of the developed luminance against the shot's. The slope
    // tells how much the development has amplified the shot, and so its noise, around each pixel.
    std::array<Plane, 4> g{Plane(n), Plane(n), Plane(n), Plane(n)};
    for (size_t k = 0; k < n; ++k) {
      const float v = Pi(y[k]), x = (*shot)[k];
      g[0][k] = v, g[1][k] = x, g[2][k] = x * x, g[3][k] = x * v;
    }
    for (auto& p : g) p = box(p, w, h, 2);
    sigma = Plane(n);
    // Noise follows the square root of shot luminance plus a floor, scaled so that the factor is 1
    // at 0.18. The result is multiplied by the local gain and by the slope of the 1/2.2 curve,
    // which turns a linear deviation into an encoded one.
    const float s0 = ns::ratio(x0, m) * m.gray, s1 = ns::fine(x0, s.noise_luma), s2 = m.floor;
    for (size_t k = 0; k < n; ++k) {
      const float yy = std::max(g[0][k], 1e-5f), xx = std::max(g[1][k], 1e-6f), vx = g[2][k] - g[1][k] * g[1][k];
      // The ratio of the means is the fallback for flat areas, where a slope cannot be fitted. The
      // variance test is relative to the squared level, so it works alike in shadows and
      // highlights, and the clamp holds gains from noisy fits within 1/64 to 64.
      float gain = yy / xx;
      if (vx > 1e-10f * xx * xx) gain = (g[3][k] - g[1][k] * g[0][k]) / vx;
      gain = std::clamp(gain, 1 / 64.f, 64.f);
      (*sigma)[k] = s0 * std::sqrt((xx + s2) / (0.18f + s2)) * gain / 2.2f * std::pow(yy, 1 / 2.2f - 1) * s1;
    }
  }
  Img lum{w, h, in.linear ? ol : y};
  if (s.noise_luma > 0 && sigma) {
    // Eases the slider so its lower part already acts strongly: 0.3 gives 0.51 and 0.6 gives 0.84.
    // Values above 1 count as 1.
    const float a = 1 - (1 - std::min(s.noise_luma, 1.f)) * (1 - std::min(s.noise_luma, 1.f));
    const int count = ns::pyramid_levels(in.scale);
    const auto levels = gpu::noise_levels(in.x0, in.y0, w, h, count);
    std::vector<Img> lums = {lum}, devs = {Img{w, h, *sigma}};
    for (int k = 0; k + 1 < count; ++k) {
      const float xa = -std::log2(std::min(std::max(in.scale / std::exp2(float(k)), 1e-4f), 1.f));
      const float xb = -std::log2(std::min(std::max(in.scale / std::exp2(float(k + 1)), 1e-4f), 1.f));
      // Averaging blocks of deviations gives their mean, not the lower deviation of averaged
      // pixels. Rho swaps the finer level's strength and ratio for the coarser level's, so each
      // level carries the deviation that fits its own scale.
      const float rho = ns::fine(xb, s.noise_luma) * ns::ratio(xb, m) / (ns::fine(xa, s.noise_luma) * ns::ratio(xa, m));
      lums.push_back(block_mean(lums[k], levels[k + 1]));
      Img d = block_mean(devs[k], levels[k + 1]);
      for (float& v : d.v) v *= rho;
      devs.push_back(d);
    }
    // The user's amount is applied once, at the finest level. The coarsest therefore runs at full
    // strength unless it is also the only level.
    Img u_top = nlm(lums[count - 1], devs[count - 1], count == 1 ? a : 1, in.linear);
    for (int k = count - 2; k >= 0; --k) {
      const auto& c = levels[k + 1];
      Img u = nlm(lums[k], devs[k], 1, in.linear);
      Img e = block_mean(u, c);
      // What the coarser result knows that this level missed: the denoised coarse plane less the
      // block means of this level's denoised plane. Adding it back corrects the low frequencies
      // and leaves fine detail alone.
      for (size_t i = 0; i < e.v.size(); ++i) e.v[i] = u_top.v[i] - e.v[i];
      Img next{u.w, u.h, Plane(u.v.size())};
      for (int yy = 0; yy < u.h; ++yy)
        for (int xx = 0; xx < u.w; ++xx) {
          // Pixel centres mapped to block centres. Without a phase, pixels 0 and 1 land at -0.25
          // and 0.25 around block 0, so each lies a quarter block from its centre. Dropping the
          // phase would shift the correction by half a block in bands with an odd offset.
          const float tx = (xx + c.phase_x) * 0.5f - 0.25f, ty = (yy + c.phase_y) * 0.5f - 0.25f;
          const float fx = std::floor(tx), fy = std::floor(ty), wx = tx - fx, wy = ty - fy;
          const int ax = int(fx), ay = int(fy);
          const float top = e.at(ax, ay) + (e.at(ax + 1, ay) - e.at(ax, ay)) * wx;
          const float bot = e.at(ax, ay + 1) + (e.at(ax + 1, ay + 1) - e.at(ax, ay + 1)) * wx;
          const float out = u.at(xx, yy) + top + (bot - top) * wy;
          // At the finest level the result is mixed with the untouched luminance by the amount. At
          // the levels between, the weight is 1 and the corrected value passes on whole.
          const float back = k == 0 ? lums[0].at(xx, yy) : u.at(xx, yy);
          next.v[size_t(yy) * u.w + xx] = back + (out - back) * (k == 0 ? a : 1);
        }
      u_top = next;
    }
    lum = u_top;
  }
  // The blur starts from the reduced luminance, so sharpening does not bring back the noise just
  // removed.
  Plane blur = lum.v;
  float sharpen = 0;
  if (s.sharpen > 0) {
    // The radius follows the preview scale so that a small preview looks like the full frame, but
    // it never drops below 0.3 pixels.
    gaussian_blur_plane(blur, w, h, std::max(in.scale * s.sharpen_radius, 0.3f));
    sharpen = 1.6f * s.sharpen;
  }
  const float threshold0 = 0.01f * s.noise_luma + 0.004f, by_noise = sigma ? 2 * s.noise_luma : 0;
  // The limit on colour needs both the deviation and the near models; with either missing, the far
  // result stands as it is.
  const float bound = sigma && near ? 1.5f : 0;
  std::vector<float> out(n * 4);
  for (size_t k = 0; k < n; ++k) {
    const float i = y[k];
    float c3[3];
    // The model is evaluated at the original guide, not at the reduced luminance, since that is
    // what it was fitted to. Without models the chroma differences pass unchanged.
    for (int c = 0; c < 3; ++c) c3[c] = far ? (*far)[2 * c][k] * i + (*far)[2 * c + 1][k] : ch[c][k];
    if (bound > 0) {
      for (int c = 0; c < 3; ++c) {
        const float nv = (*near)[2 * c][k] * i + (*near)[2 * c + 1][k], d = nv - c3[c];
        float t = bound * (*sigma)[k];
        // The deviation is on the encoded scale, so for linear colour the limit is multiplied by
        // the slope of the decoding curve at this luminance. The floor avoids a zero limit in
        // black.
        if (in.linear) t *= 2.2f * std::pow(std::max(lum.v[k], 1e-5f), 1 - 1 / 2.2f);
        // Pulls the far value towards the near one only by what noise cannot explain. With a limit
        // t of 0.01, a difference of 0.01 or less is ignored, while one of 0.02 is taken back by
        // three quarters.
        c3[c] += d * std::max(1 - t * t / std::max(d * d, 1e-12f), 0.f);
      }
    }
    float l = lum.v[k];
    if (in.linear) {
      // The chroma planes are in the order blue, red, green, hence the crossed indices. Linear
      // output skips sharpening and keeps negative values.
      out[k * 4] = l + c3[1], out[k * 4 + 1] = l + c3[2], out[k * 4 + 2] = l + c3[0], out[k * 4 + 3] = 1;
      continue;
    }
    if (sharpen > 0) {
      // Without a deviation by_noise is 0, so the y[k] alternative has no effect and only the
      // fixed threshold counts.
      const float th = threshold0 + by_noise * (sigma ? (*sigma)[k] : y[k]);
      const float diff = l - blur[k];
      // Small differences are sharpened less, as they are likely noise: the gain rises in
      // proportion and is full from twice the threshold. With a threshold of 0.004, a difference
      // of 0.004 gets half the gain.
      l += diff * sharpen * std::min(std::fabs(diff) / (2 * th), 1.f);
    }
    const float yy = std::max(l, 0.f);
    out[k * 4] = Pi(yy + c3[1]), out[k * 4 + 1] = Pi(yy + c3[2]), out[k * 4 + 2] = Pi(yy + c3[0]), out[k * 4 + 3] = 1;
  }
  return out;
}

// A test picture with a vertical edge from dark to bright, a wave down the rows and a warm tint,
// so edges, slopes and chroma all occur. The noise is clipped at 0 and alpha is 1.
std::vector<float> noisy(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> nz(0, 0.02f);
  std::vector<float> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float b = (x < w / 2 ? 0.08f : 0.4f) * (1 + 0.3f * std::sin(y / 3.0f));
      v.insert(v.end(), {std::max(b * 1.2f + nz(rng), 0.f), std::max(b + nz(rng), 0.f), std::max(b * 0.7f + nz(rng), 0.f), 1});
    }
  return v;
}

// Largest relative error, with anything darker than 0.02 measured against 0.02 so that tiny values
// in the shadows do not dominate. Results of different sizes count as infinitely wrong.
float worst(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() != want.size()) return INFINITY;
  float m = 0;
  for (size_t i = 0; i < want.size(); ++i) m = std::max(m, std::fabs(got[i] - want[i]) / std::max(0.02f, std::fabs(want[i])));
  return std::isnan(m) ? INFINITY : m;
}

// Runs fn with the workgroup tiles of a GPU and with the sliding passes of a processor-run device, the context's
// own route restored.
template <typename F>
void on_each_route(const gpu::ContextRef& ctx, F fn) {
  // The flag belongs to the context, which outlives this call, so it is put back after both runs.
  // A fatal assertion inside fn leaves only fn, and the restore still happens.
  const bool own = ctx->processor_run;
  for (bool processor : {false, true}) {
    SCOPED_TRACE(processor ? "sliding passes" : "workgroup tiles");
    ctx->processor_run = processor;
    fn();
  }
  ctx->processor_run = own;
}

TEST(NoiseReduction, MatchesTheCpuReference) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 44, h = 36;
  const auto src = noisy(w, h, 2);
  Plane shot(size_t(w) * h);
  // The shot is 0.8 of the developed luminance, so the fitted local gain should be near 1.25.
  for (size_t k = 0; k < shot.size(); ++k) shot[k] = 0.8f * (LUMA[0] * src[k * 4] + LUMA[1] * src[k * 4 + 1] + LUMA[2] * src[k * 4 + 2]);
  gpu::NoiseMeasure m{0.01f, 0.001f, {0.7f, 0.45f, 0.3f}};
  const Inputs cases[] = {
      {{0, 1.0f, 0.75f, 1.0f}, 1.0f, false, false, 0, 0},   // near and far colour models, sharpening
      {{0.6f, 0.3f, 0.5f, 1.0f}, 1.0f, true, false, 0, 0},  // fused join, three levels of non-local means
      {{1.0f, 0.8f, 0.4f, 2.0f}, 0.5f, true, false, 5, 3},  // two levels, a band at an odd offset, colour bound
      {{0.5f, 0.6f, 0.0f, 1.0f}, 1.0f, true, true, 0, 0},   // linear light, no sharpening
      {{0, 0.25f, 0.75f, 1.0f}, 1.0f, false, false, 0, 0},  // the default settings: the join blurs for itself
      {{0, 0.25f, 0.75f, 4.0f}, 1.0f, false, false, 0, 0},  // a blur too wide for the join: its own passes
      {{0.6f, 0.0f, 0.5f, 1.0f}, 1.0f, true, false, 0, 0},  // no colour models: the chroma joined as it is
      {{0, 0.0f, 0.75f, 1.0f}, 1.0f, false, false, 0, 0},   // sharpening alone: the luminance made by the blur's rows
  };
  for (const Inputs& c : cases) on_each_route(ctx, [&] {
    SCOPED_TRACE(testing::Message() << "luma " << c.s.noise_luma << " colour " << c.s.noise_color << " scale "
                                    << c.scale << " linear " << c.linear);
    gpu::TexturePool pool(ctx, w, h);
    // The offset must match the one handed to reference(), as both derive the pyramid's block
    // phases from it.
    pool.set_frame(200, 100, c.x0, c.y0);
    GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
    std::optional<GpuTexture> st;
    if (c.shot) st = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, shot);
    // Opened before any GPU work is recorded and popped after the submit and read-back, so errors
    // from the whole run are caught.
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    GpuTexture out = gpu::noise_and_sharpen(batch, pool, std::move(in), c.s, c.scale, std::move(st), m, true, c.linear);
    batch.submit();
    auto got = gputest::read_float_texture(*ctx, out);
    EXPECT_FALSE(scopes.pop_and_log());
    auto want = reference(src, w, h, c, c.shot ? &shot : nullptr, m);
    EXPECT_LE(worst(got, want), 2e-3f);
    // Guards against a case that passes because neither side did anything: some value must have
    // moved visibly from the input.
    float moved = 0;
    for (size_t i = 0; i < got.size(); ++i) moved = std::max(moved, std::fabs(got[i] - src[i]));
    EXPECT_GT(moved, 0.005f);
  });
}

// With no colour models a processor-run device's join works out the chroma differences from the colour (after
// nr_prep_y's luminance) instead of reading nr_prep's packed planes: the same arithmetic, so the same bits, on
// frames narrower and shorter than a workgroup and across groups, with 16-bit extremes, negative values and
// sharpening on and off.
TEST(NoiseReduction, JoinThatWorksOutTheChromaEqualsThePrepAndTheJoin) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Frame {
    uint32_t w, h;
  };
  // The luminance and the noise are planes of their own, or (no luminance reduction, no deviation) the guide's.
  for (Frame f : {Frame{7, 5}, Frame{1, 40}, Frame{37, 19}, Frame{300, 3}})
    for (bool sharpen : {false, true})
      for (bool own_planes : {true, false}) {
        SCOPED_TRACE(testing::Message() << f.w << " x " << f.h << (sharpen ? ", sharpened" : "")
                                        << (own_planes ? "" : ", the guide's plane for the luminance and the noise"));
        const size_t n = size_t(f.w) * f.h;
        std::mt19937 rng(f.w * 31 + f.h);
        std::uniform_real_distribution<float> u(-0.05f, 1.0f);
        // Mixed into about one value in five: both ends of the range and the 16-bit steps next to
        // them. The other values come from a range that reaches slightly below zero.
        const float extremes[] = {0.0f, 1.0f, 1.0f / 65535.0f, 65534.0f / 65535.0f};
        auto values = [&](size_t k) {
          Plane v(k);
          for (float& x : v) x = rng() % 5 == 0 ? extremes[rng() % 4] : u(rng);
          return v;
        };
        const Plane colour = values(n * 4);
        auto tex = [&](TextureFormat t, const Plane& v) { return gputest::make_float_texture(*ctx, f.w, f.h, t, v); };
        auto take = [&](TextureFormat t) { return GpuTexture::create(ctx->device, f.w, f.h, t); };
        GpuTexture in = tex(TextureFormat::Rgba32Float, colour);
        GpuTexture lum = tex(TextureFormat::R32Float, values(n)), blur = tex(TextureFormat::R32Float, values(n));
        GpuTexture noise = tex(TextureFormat::R32Float, values(n));
        // Index 0 belongs to nr_prep with nr_join, index 1 to nr_prep_y with nr_join_col. Both
        // joins get the same parameters and the same first four switches, so the route is the only
        // difference.
        GpuTexture y[2] = {take(TextureFormat::R32Float), take(TextureFormat::R32Float)};
        GpuTexture out[2] = {take(TextureFormat::Rgba32Float), take(TextureFormat::Rgba32Float)};
        GpuTexture a = take(TextureFormat::Rgba32Float), b = take(TextureFormat::Rgba32Float);
        const std::vector<float> prm = {0.0f, sharpen ? 1.2f : 0.0f, 0.006f, 0.8f, 0.0f, 0.0f};
        const std::vector<uint32_t> switches = {0, sharpen, 0, 0};
        // Groups of 16 x 16 pixels rounded up, so 37 x 19 takes 3 x 2. The other join is
        // dispatched in single rows of 256 pixels, and a width of 300 then takes two groups.
        const uint32_t gx = (f.w + 15) / 16, gy = (f.h + 15) / 16;
        using gpu::Binding;
        gpu::ErrorScopes scopes(*ctx);
        gpu::KernelBatch batch(ctx, 0);
        gpu::run_kernel(batch, "nr_prep",
                        {Binding::read(in), Binding::written(y[0]), Binding::written(a), Binding::written(b)}, gx, gy);
        gpu::run_kernel(batch, "nr_join",
                        {Binding::read(own_planes ? lum : y[0]), Binding::read(blur), Binding::read(y[0]),
                         Binding::read(a), Binding::read(b), Binding::read(own_planes ? noise : y[0]), Binding::read(a),
                         Binding::read(b), Binding::written(out[0]), Binding::buf(gpu::gpu_params_buffer(*ctx, prm))},
                        gx, gy, switches);
        gpu::run_kernel(batch, "nr_prep_y", {Binding::read(in), Binding::written(y[1])}, gx, gy);
        std::vector<uint32_t> col_switches = switches;
        // The two extra switches are on when the luminance and noise slots hold the guide's own
        // plane instead of separate ones.
        col_switches.insert(col_switches.end(), {!own_planes, !own_planes});
        gpu::run_kernel(batch, "nr_join_col",
                        {Binding::read(own_planes ? lum : y[1]), Binding::read(blur), Binding::read(y[1]),
                         Binding::read(in), Binding::read(own_planes ? noise : y[1]), Binding::read(in),
                         Binding::read(y[1]), Binding::written(out[1]), Binding::buf(gpu::gpu_params_buffer(*ctx, prm))},
                        (f.w + 255) / 256, f.h, col_switches);
        batch.submit();
        EXPECT_FALSE(scopes.pop_and_log());
        auto bits_differ = [&](const GpuTexture& got, const GpuTexture& want) {
          const auto g = gputest::read_float_texture(*ctx, got), w = gputest::read_float_texture(*ctx, want);
          if (g.size() != w.size()) return std::max(g.size(), w.size());
          size_t d = 0;
          // Bytes are compared, not values, because == would accept 0 and -0 as equal.
          for (size_t i = 0; i < g.size(); ++i) d += std::memcmp(&g[i], &w[i], 4) != 0;
          return d;
        };
        const auto want = gputest::read_float_texture(*ctx, out[0]);
        ASSERT_EQ(want.size(), n * 4);
        size_t worked = 0;
        // Counts colour values that are neither zero nor copied from the input. More than a third
        // of them must be, or two blank outputs would pass as equal.
        for (size_t i = 0; i < want.size(); ++i) worked += i % 4 != 3 && want[i] != 0.0f && want[i] != colour[i];
        EXPECT_GT(worked, n);
        EXPECT_EQ(bits_differ(y[1], y[0]), 0u);
        EXPECT_EQ(bits_differ(out[1], out[0]), 0u);
      }
}

TEST(NoiseReduction, NothingToDoReturnsTheInput) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 8, h = 8;
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, noisy(w, h, 1));
  // Kept before the move, so that the result can be checked to be the very same texture and not an
  // equal copy.
  auto image = in.texture;
  GpuTexture shot = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, Plane(w * h, 0.1f));
  gpu::KernelBatch batch(ctx, 0);
  GpuTexture out = gpu::noise_and_sharpen(batch, pool, std::move(in), {0, 0, 0, 1}, 1, std::move(shot), {}, true, false);
  EXPECT_EQ(out.texture, image);
  EXPECT_EQ(pool.planes.size(), 1u);  // the shot plane went back
  // Noise sliders with noise reduction off and no sharpening: nothing either.
  GpuTexture again = gpu::noise_and_sharpen(batch, pool, std::move(out), {0.5f, 0.5f, 0, 1}, 1, std::nullopt, {}, false, false);
  EXPECT_EQ(again.texture, image);
  batch.submit();
}

TEST(NoiseReduction, EarlyStepMapsIntoTheShotBalanceAndBack) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 40, h = 32;
  auto src = noisy(w, h, 5);
  for (size_t k = 3; k < src.size(); k += 4) src[k] = 0.25f;  // the alpha comes through
  gpu::ShotColor cam;
  cam.gains = {1.8f, 1.0f, 1.4f};
  cam.linear = {0.9f, 0.1f, 0, 0.05f, 0.9f, 0.05f, 0, 0.1f, 0.9f};
  // Small root terms, so that the true shot luminance and the balance matrix, which replaces roots
  // by means, differ slightly.
  cam.roots = {0, 0.05f, 0, 0, 0, 0, 0, 0, 0.02f};
  const gpu::NoiseMeasure m{0.01f, 0, {0.7f, 0.45f, 0.3f}};
  // With the near models, and with the far ones alone, whose row pass takes the colour into the balance as it
  // loads it; and both again with no luminance reduction (a raw's defaults), where only the near models' bound
  // still needs the noise deviation.
  for (const gpu::NoiseSettings& s :
       {gpu::NoiseSettings{0.7f, 0.6f, 0.9f, 1.0f}, gpu::NoiseSettings{0.7f, 0.3f, 0.9f, 1.0f},
        gpu::NoiseSettings{0.0f, 0.6f, 0.9f, 1.0f}, gpu::NoiseSettings{0.0f, 0.25f, 0.9f, 1.0f}})
    on_each_route(ctx, [&] {
    SCOPED_TRACE(testing::Message() << "luma " << s.noise_luma << " colour " << s.noise_color);
    gpu::TexturePool pool(ctx, w, h);
    GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    // The input is passed without a move and must still be valid afterwards, which is checked
    // below.
    GpuTexture out = gpu::early_noise(batch, pool, in, s, 1.0f, m, cam);
    batch.submit();
    auto got = gputest::read_float_texture(*ctx, out);
    EXPECT_FALSE(scopes.pop_and_log());
    EXPECT_TRUE(in.valid());

    // CPU: into the balance, the linear step with sharpening off on the shot luminance, and back.
    const auto [mm, inv] = ns::balance_matrices(cam);
    std::vector<float> t1(src.size());
    Plane shot(size_t(w) * h);
    float lrow[3], rrow[3];
    for (int j = 0; j < 3; ++j) {
      // The luminance weights folded into the colour matrix, giving one row that takes the gained
      // channels straight to shot luminance. The next line does the same for the root terms.
      lrow[j] = LUMA[0] * cam.linear[j] + LUMA[1] * cam.linear[3 + j] + LUMA[2] * cam.linear[6 + j];
      rrow[j] = LUMA[0] * cam.roots[j] + LUMA[1] * cam.roots[3 + j] + LUMA[2] * cam.roots[6 + j];
    }
    for (size_t k = 0; k < shot.size(); ++k) {
      const float* c = &src[k * 4];
      for (int i = 0; i < 3; ++i) t1[k * 4 + i] = mm[i * 3] * c[0] + mm[i * 3 + 1] * c[1] + mm[i * 3 + 2] * c[2];
      t1[k * 4 + 3] = c[3];
      float g[3], p[3];
      // Negative channels are held at 0 only for the square roots; the linear terms keep their
      // sign.
      for (int i = 0; i < 3; ++i) g[i] = c[i] * cam.gains[i], p[i] = std::max(g[i], 0.f);
      const float roots[3] = {std::sqrt(p[0] * p[1]), std::sqrt(p[1] * p[2]), std::sqrt(p[0] * p[2])};
      shot[k] = lrow[0] * g[0] + lrow[1] * g[1] + lrow[2] * g[2] + rrow[0] * roots[0] + rrow[1] * roots[1] + rrow[2] * roots[2];
    }
    // Sharpening is set to 0 although the settings ask for 0.9, because the early step must leave
    // it undone.
    Inputs in_c{{s.noise_luma, s.noise_color, 0.0f, s.sharpen_radius}, 1.0f, true, true, 0, 0};
    auto c = reference(t1, w, h, in_c, &shot, m);
    std::vector<float> want(src.size());
    for (size_t k = 0; k < shot.size(); ++k) {
      for (int i = 0; i < 3; ++i)
        want[k * 4 + i] = inv[i * 3] * c[k * 4] + inv[i * 3 + 1] * c[k * 4 + 1] + inv[i * 3 + 2] * c[k * 4 + 2];
      // The reference writes an alpha of 1, so the source's 0.25 is put in here to check that the
      // early step carries it through.
      want[k * 4 + 3] = 0.25f;
    }
    EXPECT_LE(worst(got, want), 2e-3f);
  });
}

}  // namespace

namespace {

// The three-plane guided filter on each of its paths (one pass, cumulative sums, box means of both planes).
TEST(NoiseReduction, ThreePlaneGuidedFilterOnEveryPath) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 23, h = 19;
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> u(0, 1);
  Plane i(w * h);
  std::array<Plane, 3> p{Plane(w * h), Plane(w * h), Plane(w * h)};
  for (int k = 0; k < w * h; ++k) {
    i[k] = u(rng);
    // The planes partly follow the guide and partly vary on their own, so both the slopes and the
    // offsets of the fits matter.
    for (auto& c : p) c[k] = 0.3f * i[k] + 0.2f * u(rng) - 0.1f;
  }
  std::vector<float> a, b;
  for (int k = 0; k < w * h; ++k) {
    // The packing gpu_guided3 reads: guide, its square and two planes in the first texture; the
    // third plane and the three products with the guide in the second.
    a.insert(a.end(), {i[k], i[k] * i[k], p[0][k], p[1][k]});
    b.insert(b.end(), {p[2][k], i[k] * p[0][k], i[k] * p[1][k], i[k] * p[2][k]});
  }
  // The radii run from a small window to one far larger than the 23 x 19 frame, where every window
  // is cut by the borders.
  for (uint32_t r : {3u, 8u, 20u, 400u}) on_each_route(ctx, [&] {
    SCOPED_TRACE(r);
    gpu::TexturePool pool(ctx, w, h);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    auto [ta, tb] = gpu::gpu_guided3(batch, pool, gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, a),
                                     gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, b), r, 0.01f);
    batch.submit();
    auto ga = gputest::read_float_texture(*ctx, ta);
    auto gb = gputest::read_float_texture(*ctx, tb);
    EXPECT_FALSE(scopes.pop_and_log());
    const auto want = guided3(i, p, w, h, int(r), 0.01f);
    // The third model is two channels, except past 384 on the tiles' route.
    const size_t cb = gpu::bytes_per_texel(tb.format) / 4;
    float worst = 0;
    for (int k = 0; k < w * h; ++k) {
      // The first texture holds the models of planes 0 and 1, the second that of plane 2. Its
      // texels are stepped by cb, so extra channels are passed over.
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(ga[k * 4 + c] - want[c][k]));
      for (int c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(gb[k * cb + c] - want[4 + c][k]));
    }
    EXPECT_LE(worst, 1e-4f);
  });
}

}  // namespace

namespace {

// A band at an odd row of a larger frame, developed with a margin, gives the whole frame's pixels inside it.
TEST(NoiseReduction, BandEqualsTheWholeFrameInside) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // The band is rows 17 to 112 and the margin leaves rows 49 to 80 to compare. The odd first row
  // makes the band begin in the middle of a pyramid block.
  const int w = 64, h = 128, y0 = 17, y1 = 113, margin = 32;
  const auto src = noisy(w, h, 8);
  Plane shot(size_t(w) * h);
  for (size_t k = 0; k < shot.size(); ++k) shot[k] = 0.9f * (LUMA[0] * src[k * 4] + LUMA[1] * src[k * 4 + 1] + LUMA[2] * src[k * 4 + 2]);
  const gpu::NoiseSettings s{0.8f, 0.3f, 0.6f, 1.0f};
  const gpu::NoiseMeasure m{0.012f, 0.0005f, {0.7f, 0.45f, 0.3f}};
  auto develop = [&](int first, int rows) {
    gpu::TexturePool pool(ctx, w, rows);
    // Tells the pool where the part lies in the frame. Without the true first row the band would
    // pair its rows into other blocks than the whole frame does.
    pool.set_frame(w, h, 0, first);
    std::vector<float> part(src.begin() + size_t(first) * w * 4, src.begin() + size_t(first + rows) * w * 4);
    Plane part_shot(shot.begin() + size_t(first) * w, shot.begin() + size_t(first + rows) * w);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    GpuTexture out = gpu::noise_and_sharpen(
        batch, pool, gputest::make_float_texture(*ctx, w, rows, TextureFormat::Rgba32Float, part), s, 0.5f,
        gputest::make_float_texture(*ctx, w, rows, TextureFormat::R32Float, part_shot), m, true, false);
    batch.submit();
    auto got = gputest::read_float_texture(*ctx, out);
    EXPECT_FALSE(scopes.pop_and_log());
    return got;
  };
  on_each_route(ctx, [&] {
  const auto whole = develop(0, h);
  const auto band = develop(y0, y1 - y0);
  float worst = 0;
  // Rows near the cut are left out because the filters there see repeated edge rows instead of the
  // real neighbours.
  for (int y = y0 + margin; y < y1 - margin; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const float a = whole[(size_t(y) * w + x) * 4 + c], b = band[(size_t(y - y0) * w + x) * 4 + c];
        worst = std::max(worst, std::fabs(a - b) / std::max(0.02f, std::fabs(a)));
      }
  EXPECT_LE(worst, 1e-5f);
  });
}

}  // namespace

namespace {

// Non-local means goes in bands of about 262,144 pixels; a cancelled development dispatches no band after the
// one running, and the bands together give what one dispatch gives.
TEST(NoiseReduction, NonLocalMeansInBands) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // One row of groups is 4100 x 32 = 131,200 pixels, and two would be 262,400, just over the
  // limit. So 70 rows split into bands of 32, 32 and 6.
  const uint64_t w = 4100, h = 70;  // a band is one row of 32-pixel groups: three bands
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.2f, 0.6f);
  Plane lum(w * h), dev(w * h, 0.02f);
  for (float& v : lum) v = u(rng);
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture lt = gputest::make_float_texture(*ctx, uint32_t(w), uint32_t(h), TextureFormat::R32Float, lum);
  GpuTexture dt = gputest::make_float_texture(*ctx, uint32_t(w), uint32_t(h), TextureFormat::R32Float, dev);
  const auto levels = gpu::noise_levels(0, 0, w, h, 1);
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  int asked = 0;
  GpuTexture all = gpu::nlm_level(batch, pool, levels, 0, lt, dt, 1.0f, false, [&] {
    ++asked;
    return false;
  });
  // The callback is asked between bands, before the second and the third, but not before the
  // first. Answering true at the first question ends the work after one band.
  EXPECT_EQ(asked, 2);
  int asked_cancelled = 0;
  GpuTexture first = gpu::nlm_level(batch, pool, levels, 0, lt, dt, 1.0f, false, [&] {
    ++asked_cancelled;
    return true;
  });
  EXPECT_EQ(asked_cancelled, 1);
  batch.submit();
  auto a = gputest::read_float_texture(*ctx, all);
  auto f = gputest::read_float_texture(*ctx, first);
  EXPECT_FALSE(scopes.pop_and_log());
  // The first band (rows 0..31) is the same either way; a few pixels checked against the CPU reference.
  for (uint64_t i = 0; i < 32 * w; ++i) ASSERT_EQ(a[i], f[i]) << i;
  Img li{int(w), int(h), lum}, di{int(w), int(h), dev};
  // Two opposite corners, a pixel in the second band just past its first row, and one in the first
  // row of the third band, where a seam between bands would show.
  for (const std::pair<int, int>& at : {std::pair<int, int>{0, 0}, {4099, 69}, {2050, 33}, {17, 64}}) {
    const int x = at.first, y = at.second;
    // One pixel's weights over its search window, as the kernel takes them.
    Img one = nlm(Img{25, 25, [&] {
                        // A 25 x 25 cut-out around the pixel is enough: the search reaches 6
                        // pixels and the patch 2 more, so nothing beyond 8 of the 12 available is
                        // read. At the frame's borders li.at repeats the edge as the full image
                        // would.
                        Plane p(625);
                        for (int j = 0; j < 25; ++j)
                          for (int i = 0; i < 25; ++i) p[j * 25 + i] = li.at(x - 12 + i, y - 12 + j);
                        return p;
                      }()},
                  Img{25, 25, Plane(625, 0.02f)}, 1.0f, false);
    EXPECT_NEAR(a[size_t(y) * w + x], one.v[12 * 25 + 12], 2e-5f) << x << "," << y;
  }
}

}  // namespace
