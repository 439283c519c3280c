// The lens step on the GPU against a CPU reference of its resampling, a known radial red and blue scale undone by
// the measured fit, and the luminance plane it writes for capture sharpening.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "develop/lens_geometry.h"
#include "gpu/capture_pass.h"
#include "gpu/lens_pass.h"
#include "gpu_test_util.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;
using V2 = std::array<double, 2>;

struct Ref {
  const std::vector<float>& p;
  const std::vector<float>& tab;
  const std::vector<float>& img;
  int tw, th;  // the source texture's size

  float table(int which, float v, float most) const {
    int n = int(p[15]);
    float pos = v / most * (n - 1);
    pos = std::isnan(pos) ? 0 : std::clamp(pos, 0.f, float(n - 1));
    int i = std::min(int(pos), n - 2);
    float f = pos - i;
    return tab[which * n + i] + (tab[which * n + i + 1] - tab[which * n + i]) * f;
  }
  static std::array<float, 4> w(float t) {
    float t2 = t * t, t3 = t2 * t;
    return {-0.5f * t3 + t2 - 0.5f * t, 1.5f * t3 - 2.5f * t2 + 1, -1.5f * t3 + 2 * t2 + 0.5f * t, 0.5f * t3 - 0.5f * t2};
  }
  float bicubic(float ax, float ay, int ch) const {
    float px = std::clamp(ax, 0.f, p[0] - 1), py = std::clamp(ay, 0.f, p[1] - 1);
    float bx = std::floor(px), by = std::floor(py);
    auto wx = w(px - bx), wy = w(py - by);
    float sum = 0;
    for (int j = 0; j < 4; ++j) {
      int y = std::clamp(int(by) - 1 + j, 0, th - 1);
      float row = 0;
      for (int i = 0; i < 4; ++i) {
        int x = std::clamp(int(bx) - 1 + i, 0, tw - 1);
        row += wx[i] * img[(y * tw + x) * 4 + ch];
      }
      sum += wy[j] * row;
    }
    return std::max(sum, 0.f);
  }
  std::array<float, 3> pixel(int x, int y) const {
    float cx = p[2], cy = p[3], dx = x + 0.5f - cx, dy = y + 0.5f - cy;
    float r2 = (dx * dx + dy * dy) / (p[4] * p[4]);
    float s = (1 + p[5] * r2) * p[6], rr = std::min(r2, 1.5f);
    float meas[3] = {p[9] + p[16] * rr + p[17] * rr * rr, 1, p[10] + p[18] * rr + p[19] * rr * rr};
    float man[3] = {p[7], 1, p[20]};
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k) {
      float mx, my, gain = 1;
      if (p[11] != 0) {
        float sx, sy;
        if (p[7] == 1 && p[20] == 1) {
          sx = dx * s / p[8];
          sy = dy * s / p[8];
        } else {
          sx = dx * s * meas[k] * man[k] / p[8];
          sy = dy * s * meas[k] * man[k] / p[8];
        }
        float r = std::hypot(sx, sy) * p[12], kd = table(0, r, p[13]), rg = r * kd;
        float kc = k == 0 ? table(1, rg, p[14]) : k == 2 ? table(2, rg, p[14]) : 1;
        mx = sx * kd * kc;
        my = sy * kd * kc;
        if (p[7] == 1 && p[20] == 1) {
          mx *= meas[k];
          my *= meas[k];
        }
        gain = table(3, rg, p[14]);
      } else {
        mx = dx * s * meas[k] * man[k];
        my = dy * s * meas[k] * man[k];
      }
      out[k] = bicubic(cx + mx - 0.5f, cy + my - 0.5f, k) * gain;
    }
    return out;
  }
};

float scene(double x, double y) { return float(0.5 + 0.4 * std::sin(x / 7.0) * std::cos(y / 9.0)); }

lensprofile::Profile synthetic_profile(uint64_t W, uint64_t H, int model) {
  lensprofile::Profile p;
  if (model == 0) p.dist = lensprofile::Poly5{-0.06, 0.01};
  if (model == 1) p.dist = lensprofile::PtLens{0.01, -0.03, 0.02};
  if (model == 2) p.dist = lensprofile::DistPoly3{-0.02};
  if (model == 0) p.tca = lensprofile::TcaPoly3{1.001, 0.999, 0.0005, -0.0004, 0.0002, 0.0001};
  else p.tca = lensprofile::TcaLinear{1.0015, 0.998};
  p.vig = std::array<double, 3>{-0.35, 0.12, -0.02};
  const double crop = 1.5;
  p.mm_per_px = (43.266615 / crop) / std::max(1.0, std::hypot(double(W), double(H)));
  p.hugin_mm = 0.5 * (43.266615 / crop) / std::sqrt(1.5 * 1.5 + 1);
  p.vig_mm = 0.5 * 43.266615 / crop;
  return p;
}

TEST(LensPass, MatchesTheCpuReferenceWithAndWithoutAProfile) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int W = 64, H = 44;
  struct Case {
    const char* what;
    int model;  // -1: no profile
    float distortion, ca_red, ca_blue;
    bool ca_auto;
    lens::Part part;
    float red = 1.004f, blue = 0.996f;  // the measured fit's scales at the centre
  } cases[] = {
      {"no profile: manual distortion, scales and the measured fit", -1, 30, 100, -60, true, {W, H, W, H, 0, 0}},
      {"barrel profile with colour and vignetting, manual scales", 0, -20, 40, 0, false, {W, H, W, H, 0, 0}},
      {"a band of a profile's frame, one source for all channels", 1, 0, 0, 0, false, {W, 20, W, 60, 0, 24}},
      {"a third model and the measured fit", 2, 10, 0, 0, true, {W, H, W, H, 0, 0}},
      // Red and blue then fall on other texels than green from a few pixels off the centre on, up to two
      // pixels off at the edges, where the resampling's texels are clamped.
      {"a strong measured fit, no profile", -1, 0, 0, 0, true, {W, H, W, H, 0, 0}, 1.06f, 0.94f},
      {"a strong measured fit with a profile", 0, 0, 0, 0, true, {W, H, W, H, 0, 0}, 1.06f, 0.94f},
      // The kernel works out pixels four at a time from one block of texels: an odd width leaves a run's last
      // pixels past the part, and a strong distortion puts their greens on other texels than the block's.
      {"an odd width and a strong distortion", -1, -80, 0, 0, false, {37, 23, 37, 23, 0, 0}},
      {"one pixel wide, a profile", 0, 40, 0, 0, false, {1, 9, 1, 9, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaFit measured;
    measured.red = {c.red, 0.002f, -0.001f};
    measured.blue = {c.blue, -0.001f, 0.0005f};
    Develop d;
    d.distortion = c.distortion;
    d.ca_red = c.ca_red;
    d.ca_blue = c.ca_blue;
    d.ca_auto = c.ca_auto;
    d.lens_ca = 1.0f;
    std::optional<lensprofile::Profile> profile;
    if (c.model >= 0) profile = synthetic_profile(c.part.full_width, c.part.full_height, c.model);
    lens::Geometry g = lens::geometry_of(profile, d, measured);
    const lens::Kernel k =
        lens::lens_kernel_params(g, d.distortion, lens::manual_scale(d.ca_red), lens::manual_scale(d.ca_blue), c.part);
    const int w = int(c.part.width), h = int(c.part.height);
    std::vector<float> img;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        img.insert(img.end(), {scene(x, y) + noise(rng), scene(x + 3, y) + noise(rng), scene(x, y + 5) + noise(rng), 1});
    gpu::TexturePool pool(ctx, w, h);
    GpuTexture src = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, img);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    GpuTexture out = gpu::record_lens(batch, pool, src, k.prm, k.tab);
    batch.submit();
    auto got = gputest::read_float_texture(*ctx, out);
    EXPECT_FALSE(scopes.pop_and_log());
    // The pass's pipeline leaves out the way of finding positions its parameters do not take: it gives the bits
    // of the kernel with both ways compiled in.
    {
      GpuTexture full = GpuTexture::create(ctx->device, w, h, TextureFormat::Rgba32Float);
      gpu::KernelBatch all(ctx, 0);
      gpu::run_kernel(all, "lens",
                      {gpu::Binding::read(src), gpu::Binding::written(full),
                       gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, k.prm)),
                       gpu::Binding::read(gpu::lens_tables(*ctx, k.tab)),
                       gpu::Binding::written(gpu::dummy_textures_init(*ctx)[0])},
                      (w + 16 * gpu::LENS_RUN - 1) / (16 * gpu::LENS_RUN), (h + 15) / 16);
      all.submit();
      const auto want = gputest::read_float_texture(*ctx, full);
      ASSERT_EQ(want.size(), got.size());
      EXPECT_EQ(std::memcmp(want.data(), got.data(), got.size() * 4), 0) << "against the kernel with both ways in";
    }
    Ref ref{k.prm, k.tab, img, w, h};
    float worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        auto want = ref.pixel(x, y);
        for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::fabs(got[(y * w + x) * 4 + ch] - want[ch]));
        EXPECT_EQ(got[(y * w + x) * 4 + 3], 1.0f);
      }
    EXPECT_LE(worst, 2e-4f);
  }
}

// Working images are often larger than the part they hold; the kernel runs over whole workgroups and must leave
// every texel outside the part as it was (odd part sizes, a margin on both axes).
TEST(LensPass, LeavesTheImageOutsideThePartAlone) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 37, h = 23, aw = 53, ah = 41;
  const float sentinel = 7.25f;
  Develop d;
  d.distortion = -40;
  d.ca_red = 100;
  d.ca_auto = true;
  CaFit measured;
  measured.red = {1.004f, 0.002f, -0.001f};
  for (const bool profiled : {false, true}) {
    SCOPED_TRACE(profiled ? "with a profile" : "without a profile");
    std::optional<lensprofile::Profile> profile;
    if (profiled) profile = synthetic_profile(w, h, 0);
    const lens::Kernel k = lens::lens_kernel_params(lens::geometry_of(profile, d, measured), d.distortion,
                                                    lens::manual_scale(d.ca_red), 1, {w, h, w, h, 0, 0});
    std::vector<float> img(size_t(w) * h * 4, 0.5f);
    gpu::TexturePool pool(ctx, w, h, aw, ah);
    // The pool's idle image, filled with a value the pass never makes, becomes the pass's output.
    pool.give_back(gputest::make_float_texture(*ctx, aw, ah, TextureFormat::Rgba32Float,
                                               std::vector<float>(size_t(aw) * ah * 4, sentinel)));
    GpuTexture src = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, img);
    gpu::KernelBatch batch(ctx, 0);
    GpuTexture out = gpu::record_lens(batch, pool, src, k.prm, k.tab);
    batch.submit();
    ASSERT_EQ(out.width, uint64_t(aw));
    const auto got = gputest::read_float_texture(*ctx, out);
    int outside_changed = 0, inside_kept = 0;
    for (int y = 0; y < ah; ++y)
      for (int x = 0; x < aw; ++x)
        for (int c = 0; c < 4; ++c) {
          const bool kept = got[(size_t(y) * aw + x) * 4 + c] == sentinel;
          if (x >= w || y >= h) outside_changed += !kept;
          else inside_kept += kept;
        }
    EXPECT_EQ(outside_changed, 0);
    EXPECT_EQ(inside_kept, 0) << "the part itself is written";
  }
}

TEST(LensPass, AKnownRadialRedAndBlueScaleIsUndone) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int W = 96, H = 64;
  const double sr = 1.012, sb = 0.99, cx = W / 2.0, cy = H / 2.0;
  // Red and blue recorded scaled about the centre: red at p shows the scene at c + (p - c) / sr.
  std::vector<float> img;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double px = x + 0.5 - cx, py = y + 0.5 - cy;
      img.insert(img.end(), {scene(cx + px / sr - 0.5, cy + py / sr - 0.5), scene(x, y),
                             scene(cx + px / sb - 0.5, cy + py / sb - 0.5), 1});
    }
  Develop d;
  d.ca_auto = true;
  CaFit measured;
  measured.red = {float(sr), 0, 0};
  measured.blue = {float(sb), 0, 0};
  auto fringe = [&](const lens::Geometry& g) {
    const lens::Kernel k = lens::lens_kernel_params(g, 0, 1, 1, {W, H, W, H, 0, 0});
    gpu::TexturePool pool(ctx, W, H);
    GpuTexture src = gputest::make_float_texture(*ctx, W, H, TextureFormat::Rgba32Float, img);
    gpu::KernelBatch batch(ctx, 0);
    GpuTexture out = gpu::record_lens(batch, pool, src, k.prm, k.tab);
    batch.submit();
    auto got = gputest::read_float_texture(*ctx, out);
    float worst = 0;
    for (int y = 4; y < H - 4; ++y)
      for (int x = 4; x < W - 4; ++x) {
        const float* t = &got[(y * W + x) * 4];
        worst = std::max({worst, std::fabs(t[0] - t[1]), std::fabs(t[2] - t[1])});
      }
    return worst;
  };
  const float corrected = fringe(lens::geometry_of(std::nullopt, d, measured));
  d.ca_auto = false;
  const float left = fringe(lens::geometry_of(std::nullopt, d, measured));
  EXPECT_LE(corrected, 2e-4f);
  EXPECT_GT(left, 0.02f) << "the fixture's fringes are real";
}

// With capture sharpening next the pass writes the sharpening's first plane, the luminance in square-root light,
// beside its colour: the plane is cap_prep's of the colour to the bit, and capture sharpened from it gives the
// same bits as from its own. Odd sizes across the capture kernels' strips and segments, working images larger
// than the part (their idle texels hold a value the passes never make), one profile lookup for all colours and
// one per colour, vignetting, 16-bit extremes, a band of a larger frame, with the blurs the whole-step kernels
// take and the wider ones of the line kernels.
TEST(LensPass, CaptureLuminanceBesideTheColourIsCapturesOwn) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    const char* what;
    int w, h, aw, ah;
    int model;  // -1: no profile
    float ca_red;
    bool extremes;
    gpu::CaptureBlur blur;
    uint64_t fw, fh, ox, oy;
  } cases[] = {
      {"odd sizes, one lookup, vignetting", 97, 131, 113, 140, 0, 0, false, {0.6f, 0.9f, 0.004f, true}, 97, 131, 0, 0},
      {"one column, no profile", 1, 150, 1, 150, -1, 60, false, {0.6f, 0.6f, 0.004f, true}, 1, 150, 0, 0},
      {"a lookup per colour, 16-bit extremes, wider blurs", 67, 45, 80, 48, 0, 40, true, {0.9f, 1.4f, 0.002f, true},
       67, 45, 0, 0},
      {"a band of a larger frame", 83, 70, 96, 70, 1, 0, true, {0.9f, 1.2f, 0.003f, true}, 300, 200, 17, 100},
  };
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> grain(-300, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Develop d;
    d.distortion = -25;
    d.ca_red = c.ca_red;
    d.ca_auto = true;
    CaFit measured;
    measured.red = {1.004f, 0.002f, -0.001f};
    measured.blue = {0.996f, -0.001f, 0.0005f};
    std::optional<lensprofile::Profile> profile;
    if (c.model >= 0) profile = synthetic_profile(c.fw, c.fh, c.model);
    const lens::Kernel k = lens::lens_kernel_params(lens::geometry_of(profile, d, measured), d.distortion,
                                                    lens::manual_scale(d.ca_red), 1,
                                                    {uint64_t(c.w), uint64_t(c.h), c.fw, c.fh, c.ox, c.oy});
    std::vector<float> img;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        if (c.extremes) {
          // Black, the first steps of the 16-bit grid and full scale in hard-edged blocks, grain between them.
          const int b = (x / 5 + y / 3) % 4;
          auto level = [&](int shift) {
            int v = b == 0 ? 0 : b == 1 ? 1 + shift % 2 : b == 2 ? 65535 : 20000 + grain(rng);
            return float(v) / 65535.0f;
          };
          img.insert(img.end(), {level(0), level(1), level(2), 1});
        } else {
          img.insert(img.end(), {scene(x, y), scene(x + 3, y), scene(x, y + 5), 1});
        }
      }
    const float idle = 7.25f;
    gpu::TexturePool pool(ctx, c.w, c.h, c.aw, c.ah);
    pool.set_frame(c.fw, c.fh, c.ox, c.oy);
    for (TextureFormat f : {TextureFormat::Rgba32Float, TextureFormat::R32Float})
      for (int n = 0; n < 3; ++n)
        pool.give_back(gputest::make_float_texture(
            *ctx, c.aw, c.ah, f,
            std::vector<float>(size_t(c.aw) * c.ah * (f == TextureFormat::R32Float ? 1 : 4), idle)));
    GpuTexture src = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, img);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    GpuTexture luma = pool.take(TextureFormat::R32Float);
    GpuTexture lensed = gpu::record_lens(batch, pool, src, k.prm, k.tab, &luma);
    GpuTexture own = pool.take(TextureFormat::R32Float);
    gpu::run_kernel(batch, "cap_prep", {gpu::Binding::read(lensed), gpu::Binding::written(own)},
                    (c.w + 15) / 16, (c.h + 15) / 16);
    batch.submit();
    const auto got_luma = gputest::read_float_texture(*ctx, luma), want_luma = gputest::read_float_texture(*ctx, own);
    pool.give_back(std::move(own));
    auto p = gpu::capture_params(0.8f, 0, false, c.blur, 1, pool);
    ASSERT_TRUE(p);
    GpuTexture from_lens = GpuTexture::create(ctx->device, c.aw, c.ah, TextureFormat::Rgba32Float);
    GpuTexture from_own = GpuTexture::create(ctx->device, c.aw, c.ah, TextureFormat::Rgba32Float);
    gpu::KernelBatch sharpen(ctx, 0);
    gpu::capture_sharpen(sharpen, pool, lensed, from_lens, *p, {}, std::move(luma));
    gpu::capture_sharpen(sharpen, pool, lensed, from_own, *p);
    sharpen.submit();
    const auto got = gputest::read_float_texture(*ctx, from_lens), want = gputest::read_float_texture(*ctx, from_own);
    EXPECT_FALSE(scopes.pop_and_log());
    int plane_differs = 0, sharpened_differs = 0, sharpened_moved = 0;
    const auto colour = gputest::read_float_texture(*ctx, lensed);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const size_t i = size_t(y) * c.aw + x;
        plane_differs += std::memcmp(&got_luma[i], &want_luma[i], 4) != 0;
        sharpened_differs += std::memcmp(&got[4 * i], &want[4 * i], 16) != 0;
        sharpened_moved += std::fabs(got[4 * i + 1] - colour[4 * i + 1]) > 1e-4f;
      }
    EXPECT_EQ(plane_differs, 0);
    EXPECT_EQ(sharpened_differs, 0);
    EXPECT_GT(sharpened_moved, 0) << "the fixture is sharpened at all";
  }
}

// A pixel of the frame gets the same bits wherever it falls in the run of pixels one invocation works out: the
// kernel works out four side by side, the colours whose texels are where the run's green block has them from that
// block, the others from a block of their own for the run or from each pixel's own 4 x 4 texels, so the frame
// developed from its first column and from its second, third and fourth takes each pixel through other loads.
// Compared where every colour's point lies between 68 and 126 along the row, where the developments' points are
// the same floats a whole number apart. The fits put red and blue on green's texels, a texel off and a few off,
// and neighbouring blues on neighbouring texels or not; with the manual scales too, 16-bit extremes in hard
// blocks, and odd widths.
TEST(LensPass, APixelGetsTheSameBitsWhereverItFallsInTheKernelsRun) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    const char* what;
    int w, h;
    std::array<float, 3> red, blue;
    float ca_red = 0, ca_blue = 0;
    bool extremes = false;
    bool profiled = false;
  } cases[] = {
      {"blue off green, red on it (a photo's measured fringe)", 192, 24, {1, 0, 0}, {1.004f, -0.03f, 0.035f}},
      {"both a few texels off", 193, 31, {1.03f, 0.01f, -0.01f}, {0.97f, -0.01f, 0.01f}},
      {"16-bit extremes", 192, 17, {1.01f, 0, 0}, {0.985f, 0.01f, 0}, 0, 0, true},
      {"the manual scales", 191, 20, {1, 0, 0}, {1.003f, -0.002f, 0}, 80, -100},
      {"a profile's distortion, colour and vignetting", 192, 22, {1, 0, 0}, {0.98f, 0, 0}, 0, 0, false, true},
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> grain(0.0f, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaFit measured;
    measured.red = c.red;
    measured.blue = c.blue;
    Develop d;
    d.ca_red = c.ca_red;
    d.ca_blue = c.ca_blue;
    d.ca_auto = true;
    d.lens_ca = 1.0f;
    std::optional<lensprofile::Profile> profile;
    if (c.profiled) profile = synthetic_profile(c.w, c.h, 0);
    const lens::Geometry g = lens::geometry_of(profile, d, measured);
    std::vector<float> img;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          const int b = (x / 3 + y / 2 + ch) % 4;
          img.push_back(!c.extremes ? grain(rng)
                        : b == 0    ? 0.0f
                        : b == 1    ? 1.0f / 65535.0f
                        : b == 2    ? 1.0f
                                    : grain(rng));
          if (ch == 2) img.push_back(1.0f);
        }
    // The frame from its column left on.
    auto develop = [&](int left, lens::Kernel& k) {
      const int w = c.w - left;
      k = lens::lens_kernel_params(g, 0, lens::manual_scale(d.ca_red), lens::manual_scale(d.ca_blue),
                                   {uint64_t(w), uint64_t(c.h), uint64_t(c.w), uint64_t(c.h), uint64_t(left), 0});
      std::vector<float> part;
      for (int y = 0; y < c.h; ++y)
        part.insert(part.end(), img.begin() + (size_t(y) * c.w + left) * 4, img.begin() + (size_t(y) + 1) * c.w * 4);
      gpu::TexturePool pool(ctx, w, c.h);
      GpuTexture src = gputest::make_float_texture(*ctx, w, c.h, TextureFormat::Rgba32Float, part);
      gpu::KernelBatch batch(ctx, 0);
      GpuTexture out = gpu::record_lens(batch, pool, src, k.prm, k.tab);
      batch.submit();
      return gputest::read_float_texture(*ctx, out);
    };
    lens::Kernel k0;
    const auto from_first = develop(0, k0);
    // Each colour's point along the row, as the kernel finds it without a profile (up to the last bits; a
    // profile's moves it by less than a texel there, which the window's margin takes).
    auto point = [&](int x, int y, int k) {
      const std::vector<float>& p = k0.prm;
      const float dx = x + 0.5f - p[2], dy = y + 0.5f - p[3], r2 = (dx * dx + dy * dy) / (p[4] * p[4]);
      const float rr = std::min(r2, 1.5f);
      const float meas[3] = {p[9] + p[16] * rr + p[17] * rr * rr, 1, p[10] + p[18] * rr + p[19] * rr * rr};
      const float man[3] = {p[7], 1, p[20]};
      return p[2] + dx * p[6] * meas[k] * man[k] - 0.5f;
    };
    for (const int left : {1, 2, 3}) {
      SCOPED_TRACE(left);
      lens::Kernel k;
      const auto from_later = develop(left, k);
      ASSERT_EQ(k0.prm[2], k.prm[2] + float(left)) << "the centre moves by the columns";
      int compared = 0, differs = 0, off_green = 0, apart = 0;
      for (int y = 0; y < c.h; ++y)
        for (int x = left; x < c.w; ++x) {
          const float at[3] = {point(x, y, 0), point(x, y, 1), point(x, y, 2)};
          const float margin = c.profiled ? 4.0f : 0.0f;
          if (std::min({at[0], at[1], at[2]}) < 68 + margin || std::max({at[0], at[1], at[2]}) > 126 - margin)
            continue;
          ++compared;
          differs += std::memcmp(&from_first[(size_t(y) * c.w + x) * 4],
                                 &from_later[(size_t(y) * (c.w - left) + x - left) * 4], 12) != 0;
          off_green += std::floor(at[2]) != std::floor(at[1]) || std::floor(at[0]) != std::floor(at[1]);
          apart += std::floor(at[2]) != std::floor(point(x - 1, y, 2)) + 1;
        }
      EXPECT_GT(compared, 40 * c.h);
      EXPECT_EQ(differs, 0) << "of " << compared;
      // The fixture takes each way: colours on other texels than green, and neighbouring blues not a texel apart
      // (counted from the points without a profile).
      if (!c.profiled) EXPECT_GT(off_green, compared / 4);
      if (!c.profiled) EXPECT_GT(apart, 0);
    }
  }
}

}  // namespace
