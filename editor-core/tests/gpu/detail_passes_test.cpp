// Texture and clarity, and the tone curve, on the GPU against CPU references built on the CPU box and Gaussian
// filters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "filters/boxmean.h"
#include "filters/filters.h"
#include "gpu/detail_passes.h"
#include "gpu/dev_filters.h"
#include "gpu/param_block.h"
#include "gpu/stops_params.h"
#include "gpu_test_util.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;

// The three weights add up to 1, so a grey pixel's weighted sum is its own value.
constexpr float LUMA[3] = {0.28804f, 0.711874f, 0.000086f};

// The averaged local model (a, b) of a plane's guided filter by itself.
std::pair<std::vector<float>, std::vector<float>> guided_self(const std::vector<float>& v, int w, int h, int r,
                                                              float eps) {
  // The plane is guide and input at once, so the covariance of the usual guided filter becomes the
  // variance, which needs just the means of v and of v squared.
  std::vector<float> sq(v.size());
  for (size_t i = 0; i < v.size(); ++i) sq[i] = v[i] * v[i];
  auto mi = box_mean_f32(v, w, h, r), mii = box_mean_f32(sq, w, h, r);
  std::vector<float> a(v.size()), b(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // This is variance / (variance + eps): 0 on a flat window, where b is then the mean, 0.5 where
    // the variance equals eps, and close to 1 across a strong edge, which is therefore kept.
    a[i] = (mii[i] - mi[i] * mi[i]) / (mii[i] - mi[i] * mi[i] + eps);
    b[i] = mi[i] - a[i] * mi[i];
  }
  // Each pixel lies in the windows of its neighbours too, so their models are averaged. The caller
  // evaluates a * v + b with the pixel's own v.
  return {box_mean_f32(a, w, h, r), box_mean_f32(b, w, h, r)};
}

// A rise from 0 to 1 with rounded ends and a straight middle. The pieces meet: with e = 0.3, k is
// 1/0.7, and at t = 0.3 the first two both give 0.214; at t = 0.7 the last two both give 0.786.
float ramp(float t0) {
  float t = std::clamp(t0, 0.f, 1.f), e = 0.3f, k = 1 / (1 - e);
  if (t < e) return k * t * t / (2 * e);
  if (t <= 1 - e) return k * (t - e / 2);
  return 1 - k * (1 - t) * (1 - t) / (2 * e);
}

// A mean of the channels weighted by their own squares, so it leans towards the brightest: (1,
// 0.5, 0) gives 1.125 / 1.25 = 0.9, and grey gives its own value. Negative channels count as 0.
float norm_of(const float* c) {
  float s2 = 0, s3 = 0;
  for (int k = 0; k < 3; ++k) {
    float v = std::max(c[k], 0.f);
    s2 += v * v;
    s3 += v * v * v;
  }
  // Without a positive channel both sums are 0, and the division would give NaN.
  return s2 <= 0 ? 0 : s3 / s2;
}

// Interleaved RGBA of smooth waves with every ninth column three times as strong in its wave part,
// which gives the filters hard edges. Noise per channel keeps the pixels from being grey. Values
// run from 0.014 to about 3.9, so black and negative pixels have to be planted by the tests
// themselves.
std::vector<float> image(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> n(0.7f, 1.3f);
  std::vector<float> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float base = 0.02f + 0.5f * (1 + std::sin(x / 4.0f) * std::cos(y / 6.0f)) * (x % 9 == 0 ? 3.0f : 1.0f);
      v.insert(v.end(), {base * n(rng), base * n(rng), base * n(rng), 1});
    }
  return v;
}

// The difference is absolute where the wanted value is below 1 and relative above it: 0.0004 off a
// wanted 40 counts as 0.00001. Alpha, each fourth value, is skipped.
float worst_relative(const std::vector<float>& got, const std::vector<float>& want) {
  float worst = 0;
  for (size_t i = 0; i < want.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::fabs(got[i] - want[i]) / std::max(1.0f, std::fabs(want[i])));
  return std::isnan(worst) ? INFINITY : worst;
}

TEST(DetailPasses, TextureAndClarityMatchTheCpuReference) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 58, h = 41;
  struct Case {
    const char* what;
    float texture, clarity;
    bool masks;
  } cases[] = {{"texture up, clarity down", 50, -40, false},
               {"texture down, reaching the stops themselves", -70, 0, false},
               {"clarity only, through the masks' plane", 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto src = image(w, h, 5);
    std::vector<float> area;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> mv(-80, 80);
    // The third and fourth channels hold the local amounts for texture and clarity. Every third
    // pixel has 0 for texture, so pixels without a local texture change lie beside changed ones.
    for (int i = 0; i < w * h; ++i) area.insert(area.end(), {0, 0, i % 3 ? mv(rng) : 0, mv(rng)});
    // With masks, both flags are set although the two amounts are 0, since the plane alone can ask
    // for an effect at a pixel.
    gpu::PresenceInputs in{c.texture, c.clarity, 1.0f, c.texture != 0 || c.masks, c.clarity != 0 || c.masks, c.masks};
    gpu::TexturePool pool(ctx, w, h);
    GpuTexture tex = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
    GpuTexture at = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, area);
    // The scopes open before anything is recorded and are popped after the readback, so they span
    // recording, submission and reading.
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    // The plane is passed in all three cases and is not zero, so a kernel that read it with masks
    // off would miss the reference.
    auto out = gpu::record_texture_clarity(batch, pool, tex, in, &at);
    ASSERT_TRUE(out.has_value());
    batch.submit();
    auto got = gputest::read_float_texture(*ctx, *out);
    EXPECT_FALSE(scopes.pop_and_log());
    // CPU: stops, the two blurs, the model, then the kernel's formula.
    std::vector<float> stops(w * h);
    // The level is that of the brightest channel in stops, with 2^-16 as the floor so that black
    // has a finite logarithm. The added constant puts level 0 at about 0.082, and the floor at
    // about -12.4.
    for (int i = 0; i < w * h; ++i)
      stops[i] = std::log2(std::max({src[i * 4], src[i * 4 + 1], src[i * 4 + 2], 1.52587890625e-05f})) + 3.608232259750366f;
    // The blur works in place, so it gets copies; the unblurred stops are still needed for the
    // model and for each pixel's own level.
    std::vector<float> fine = stops, coarse = stops;
    gaussian_blur_plane(fine, w, h, 0.8f);
    gaussian_blur_plane(coarse, w, h, 5.0f);
    // The window follows the longer side and is at least 1: 0.012 * 58 + 0.5 is 1.196, so r is 1
    // here.
    const int r = std::max(1, int(std::floor(0.012 * std::max(w, h) + 0.5)));
    auto [ma, mb] = guided_self(stops, w, h, r, 0.2f);
    // The slots come from the function that fills the kernel's parameters, so this comparison
    // can't catch a wrong slot value. The worked values at the end of the test cover that.
    const auto p = gpu::presence_prm(in);
    std::vector<float> want(src.size());
    for (int i = 0; i < w * h; ++i) {
      // These are the amounts for the whole frame: texture strength, share of the finest detail,
      // and clarity strength. The branch below replaces all three pixel by pixel.
      float kt = p[0], finest = p[1], kc = p[2];
      if (p[3] > 0.5f) {
        // The sum of the global and local amounts is limited to 100 either way, then scaled by a
        // different gain for each sign: for texture, 50 gives 0.6 and -50 gives -0.45.
        auto k_of = [](float x, float up, float down) {
          float cl = std::clamp(x, -100.f, 100.f);
          return cl / 100 * (cl > 0 ? up : down);
        };
        const float t = p[4] + area[i * 4 + 2];
        kt = k_of(t, 1.2f, 0.9f) * p[6];
        // The sign is judged on the sum for this pixel, so one frame can hold pixels with the
        // finest detail included and pixels without it.
        finest = t < 0 ? 1 : 0;
        kc = k_of(p[5] + area[i * 4 + 3], 0.8f, 0.7f) * p[7];
      }
      const float v = stops[i];
      float delta = 0;
      if (kt != 0) {
        // With finest at 1 the fine blur cancels out and the band is v - coarse, all detail below
        // the coarse blur. With 0 it is the difference of the two blurs, which leaves out what the
        // fine blur removed.
        const float band = fine[i] - coarse[i] + finest * (v - fine[i]);
        // The divisor bends large bands towards a limit of 0.6 stops: a band of 0.6 counts as 0.3,
        // while a small one passes almost unchanged. This holds back halos at hard edges.
        delta += kt * band / (1 + std::fabs(band) / 0.6f);
      }
      if (kc != 0) {
        // The guided model splits the level into a base b, which keeps strong edges, and the
        // detail around it. Clarity scales the detail alone.
        const float b = ma[i] * v + mb[i], det = v - b;
        // Clarity has full strength while the base is within 2 stops of level 0 and fades to
        // nothing at 4.5 stops either way. The detail is bent towards a limit of 1.5 stops.
        delta += kc * (1 - ramp((std::fabs(b) - 2) / 2.5f)) * det / (1 + std::fabs(det) / 1.5f);
      }
      // The change is in stops, so it becomes one factor for all three channels and their ratios
      // stay as they were; a delta of 1 doubles them.
      for (int k = 0; k < 3; ++k) want[i * 4 + k] = src[i * 4 + k] * std::exp2(delta);
      want[i * 4 + 3] = 1;
    }
    EXPECT_LE(worst_relative(got, want), 2e-5f);
  }
  // Neither on: nothing runs and the input stays with the caller.
  gpu::TexturePool pool(ctx, w, h);
  // The texture needs no contents, as nothing may read it.
  GpuTexture tex = GpuTexture::create(ctx->device, w, h, TextureFormat::Rgba32Float);
  gpu::KernelBatch batch(ctx, 0);
  EXPECT_FALSE(gpu::record_texture_clarity(batch, pool, tex, {}, nullptr).has_value());
  EXPECT_TRUE(tex.valid());
  // No scratch texture was taken and handed back either.
  EXPECT_TRUE(pool.quads.empty());
  // Worked slots: texture -50 gives -0.45 reaching the stops, +50 gives 0.6.
  EXPECT_FLOAT_EQ(gpu::presence_prm({-50, 0}).at(0), -0.45f);
  // A lowered texture sets the share of the finest detail to 1.
  EXPECT_EQ(gpu::presence_prm({-50, 0}).at(1), 1.0f);
  EXPECT_FLOAT_EQ(gpu::presence_prm({50, 0}).at(0), 0.6f);
  EXPECT_FLOAT_EQ(gpu::presence_prm({0, 100}).at(2), 0.8f);
}

TEST(DetailPasses, ToneCurveMatchesTheCpuReferenceAndRefusesShortTables) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 47, h = 33, n = 2048;
  // Both tables are indexed by stops, from -16 at entry 0 to 4 at entry 2047.
  std::vector<float> table(n), slopes(n);
  for (int i = 0; i < n; ++i) {
    const float x = -16.0f + 20.0f * i / (n - 1);
    // A sigmoid in stops that passes 0.5 at x = -2.5 and flattens at both ends, so the slopes fall
    // on both sides of the 0.8 limit used below.
    table[i] = 1.0f / (1.0f + std::exp2(-1.3f * (x + 2.5f)));
  }
  for (int i = 0; i < n; ++i) {
    // The slope is a central difference over two steps. At the ends one neighbour is missing and a
    // single step is used, which is why the divisor holds b - a.
    const int a = std::max(i - 1, 0), b = std::min(i + 1, n - 1);
    slopes[i] = (std::log2(table[b]) - std::log2(table[a])) / (20.0f * (b - a) / (n - 1));
  }
  auto at_stops = [&](const std::vector<float>& t, float x) {
    float f = std::clamp((x + 16) / 20, 0.f, 1.f) * (n - 1);
    // The index stops at n - 2 so that t[i + 1] exists. At x = 4, f is 2047 and i is 2046, which
    // leaves a fraction of 1 and gives the last entry exactly; x = -6 gives 1023.5, halfway
    // between two entries.
    int i = std::min(int(f), n - 2);
    return t[i] + (t[i + 1] - t[i]) * (f - i);
  };
  auto tone = [&](float v) { return v <= 0 ? 0.f : at_stops(table, std::log2(v)); };
  // Takes the linear value v, its base b in log2 and the contrast factor k. Distances from the
  // pivot p, about 0.08 in linear light, are multiplied by k before the curve is read.
  auto local_level = [&](float v, float b, float k) {
    if (v <= 0) return 0.f;
    const float p = -3.6439309120178223f, bk = p + (b - p) * k;
    // Where the curve at the base, times k, is steep enough, the value simply goes through the
    // curve. The choice rests on the base and not on v, so neighbours with the same base are
    // treated alike.
    if (at_stops(slopes, bk) * k >= 0.8f) return tone(std::exp2(p + (std::log2(v) - p) * k));
    // On a flat part of the curve only the base goes through the table, and the detail is added
    // back at a slope of 0.8. A pixel one stop above its base stays 2^0.8, or 1.74 times, above
    // it. The 1e-9 keeps the logarithm finite.
    const float o = std::log2(std::max(at_stops(table, bk), 1e-9f)) + (std::log2(v) - b) * 0.8f;
    return std::min(std::exp2(o), 1.f);
  };
  for (bool mono : {false, true}) {
    for (bool masks : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mono " << mono << " masks " << masks);
      auto src = image(w, h, 11);
      src[0] = src[1] = src[2] = -0.1f;  // nothing positive: black
      // Blocks wider than the model's window past both ends of the tables (above 4 stops; the first 16-bit steps,
      // at and below the level's floor), so that the curve is read at its first and last entries.
      for (int y = 5; y < 12; ++y)
        for (int x = 10; x < 17; ++x)
          for (int c = 0; c < 3; ++c) src[(y * w + x) * 4 + c] = 40.0f;
      for (int y = 20; y < 27; ++y)
        for (int x = 30; x < 37; ++x)
          for (int c = 0; c < 3; ++c) src[(y * w + x) * 4 + c] = (x % 2 ? 1.0f : 2.0f) / 65535.0f;
      std::vector<float> local;
      // 37 shares no factor with 200, so each run of 200 pixels meets every amount from -100 to 99
      // once.
      for (int i = 0; i < w * h; ++i) local.insert(local.end(), {0, 0, 0, float((i * 37) % 200) - 100});
      gpu::TexturePool pool(ctx, w, h);
      GpuTexture tex = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
      GpuTexture lt = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, local);
      gpu::ErrorScopes scopes(*ctx);
      gpu::KernelBatch batch(ctx, 0);
      auto out = gpu::record_tone_curve(batch, pool, tex, {&table, &slopes, mono}, masks ? &lt : nullptr);
      ASSERT_TRUE(out.ok());
      batch.submit();
      auto got = gputest::read_float_texture(*ctx, *out);
      EXPECT_FALSE(scopes.pop_and_log());
      std::vector<float> level(w * h);
      for (int i = 0; i < w * h; ++i) {
        const float* c = &src[i * 4];
        // The level comes from the same quantity that the curve is later applied to: the weighted
        // sum for black and white, the norm for colour.
        const float v = mono ? LUMA[0] * c[0] + LUMA[1] * c[1] + LUMA[2] * c[2] : norm_of(c);
        level[i] = std::log2(std::max(v, 1.52587890625e-05f));
      }
      // A radius of 2 is the lower limit of the tone window, and a frame this small falls on it.
      auto [ma, mb] = guided_self(level, w, h, 2, 0.1f);
      std::vector<float> want(src.size());
      for (int i = 0; i < w * h; ++i) {
        const float* c = &src[i * 4];
        const float b = ma[i] * level[i] + mb[i];
        // The local amount becomes a factor on contrast: 100 gives about 2^0.6 = 1.52, -100 gives
        // 0.66, and 0 leaves the curve as it is.
        const float spread = masks ? std::exp2(local[i * 4 + 3] * 0.006000019609928131f) : 1.0f;
        if (mono) {
          const float g = local_level(LUMA[0] * c[0] + LUMA[1] * c[1] + LUMA[2] * c[2], b, spread);
          want[i * 4] = want[i * 4 + 1] = want[i * 4 + 2] = g;
        } else {
          const float nn = norm_of(c);
          // The curve is applied to the norm, and each channel is scaled by the norm's gain, which
          // keeps the colour's ratios. Black takes the first branch, as its gain would be 0 / 0.
          for (int k = 0; k < 3; ++k) want[i * 4 + k] = nn <= 0 ? 0 : std::max(c[k], 0.f) * local_level(nn, b, spread) / nn;
        }
        want[i * 4 + 3] = 1;
      }
      EXPECT_LE(worst_relative(got, want), 2e-5f);
      // The planted pixel must be exactly 0, which the tolerance above would not show.
      EXPECT_EQ(got[0], 0.0f);
      if (mono) {
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(got[i * 4], got[i * 4 + 2]);
      }
    }
  }
  // A table shorter than the curve's 2048 entries is refused before anything is recorded.
  std::vector<float> short_table(table.begin(), table.begin() + 1000), short_slopes(slopes.begin(), slopes.begin() + 1000);
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture tex = GpuTexture::create(ctx->device, w, h, TextureFormat::Rgba32Float);
  gpu::KernelBatch batch(ctx, 0);
  auto refused = gpu::record_tone_curve(batch, pool, tex, {&short_table, &short_slopes, false}, nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), gpu::GpuDevelopError::Failed);
  EXPECT_TRUE(tex.valid());
  // The batch is untouched, so a caller could go on recording into it.
  EXPECT_EQ(batch.work, 0u);
}

// The guided model of the level made in the row pass from the colour is that of the level pass followed by the
// guided filter, to the bit: on rows shorter than the window, widths either side of a segment and of a group,
// one-pixel frames, both kinds of window, black and white, and colours that are black, negative, below the
// level's floor or far above white.
TEST(DetailPasses, ToneModelFromTheColourEqualsTheLevelPassesBitForBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    int w, h;
    uint32_t r;
    bool mono;
  } cases[] = {{1, 1, 2, false},    {1, 37, 24, false}, {37, 1, 24, true},   {5, 3, 24, false},
               {129, 65, 8, false}, {129, 65, 9, true}, {131, 7, 24, false}, {300, 9, 24, true},
               {257, 70, 2, false}, {383, 4, 130, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.r << " mono " << c.mono);
    auto src = image(c.w, c.h, 23);
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> pick(0, 9);
    for (size_t i = 0; i < src.size(); i += 4) {
      // Each kind of special pixel takes about a tenth of the frame; draws of 4 to 9 leave the
      // pixel alone. 3e-6 lies below the level's floor of 2^-16, about 1.5e-5.
      const int k = pick(rng);
      if (k == 0) src[i] = src[i + 1] = src[i + 2] = 0;
      if (k == 1) src[i + 1] = -0.25f;
      if (k == 2) src[i] = src[i + 1] = src[i + 2] = 3e-6f;
      if (k == 3) src[i + 2] = 65535.0f;
    }
    gpu::TexturePool pool(ctx, c.w, c.h);
    GpuTexture tex = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, src);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    GpuTexture level = pool.take(TextureFormat::R32Float);
    const gpu::ToneLevelParams level_prm{.light_floor = 1.52587890625e-05f, .mono = c.mono ? 1.0f : 0.0f};
    // The reference takes the long way: a level plane first, then the guided filter on it. A group
    // covers 16 by 16 pixels and the counts round up, so a width of 131 needs 9 groups.
    gpu::run_kernel(batch, "tone_level",
                    {gpu::Binding::read(tex), gpu::Binding::written(level),
                     gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, gpu::floats_of(level_prm)))},
                    (c.w + 15) / 16, (c.h + 15) / 16);
    GpuTexture model = gpu::gpu_guided_self(batch, pool, level, c.r, 0.1f);
    GpuTexture made = gpu::record_tone_model(batch, pool, tex, c.mono, c.r, 0.1f);
    batch.submit();
    EXPECT_FALSE(scopes.pop_and_log());
    const auto want_model = gputest::read_float_texture(*ctx, model), got_model = gputest::read_float_texture(*ctx, made);
    // The values are compared by position, which means something only if both textures have the
    // same channels.
    ASSERT_EQ(made.format, model.format);
    ASSERT_EQ(got_model.size(), want_model.size());
    // Bytes are compared, as == would take 0 and -0 for equal. The first place starts at the size,
    // which is past the end and so means that none was found.
    size_t differ = 0, first = want_model.size();
    for (size_t i = 0; i < want_model.size(); ++i)
      if (std::memcmp(&got_model[i], &want_model[i], sizeof(float)) != 0) {
        ++differ;
        first = std::min(first, i);
      }
    EXPECT_EQ(differ, 0u) << "first at value " << first;
  }
}

// The tone model's sliding row and column passes with a small radius compiled in give the bits of the same passes
// taking it from their parameters: on one-pixel frames, rows and columns shorter than the window, sizes either side
// of a group of 64 lines and a segment of 128 places, black and white, and colours black, negative, below the
// level's floor or far above white.
TEST(DetailPasses, ToneModelPassesWithTheRadiusCompiledInGiveTheSameBits) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    int w, h;
    uint32_t r;
    bool mono;
  } cases[] = {{1, 1, 2, false},  {1, 37, 5, true},   {37, 1, 8, false},
               {131, 70, 1, true}, {257, 130, 5, false}, {65, 129, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.r << " mono " << c.mono);
    auto src = image(c.w, c.h, 41);
    // The strides are in floats, four to a pixel, so this blackens every fifth pixel. Where the
    // loops meet on one pixel the later one writes over the earlier: pixel 15 is blackened here
    // and then gets a negative green. A one-pixel frame gets just the black.
    for (size_t i = 0; i < src.size(); i += 4 * 5) src[i] = src[i + 1] = src[i + 2] = 0;
    for (size_t i = 4; i < src.size(); i += 4 * 7) src[i + 1] = -0.25f;
    for (size_t i = 8; i < src.size(); i += 4 * 11) src[i] = src[i + 1] = src[i + 2] = 3e-6f;
    for (size_t i = 12; i < src.size(); i += 4 * 13) src[i + 2] = 65535.0f;
    GpuTexture tex = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, src);
    // The order is width, height, radius, eps, floor and black-and-white flag. The column pass
    // reads means that are already made, so its list ends at eps.
    const std::vector<float> rows_prm = {float(c.w), float(c.h), float(c.r), 0.1f, 1.52587890625e-05f,
                                         c.mono ? 1.0f : 0.0f};
    const std::vector<float> cols_prm = {float(c.w), float(c.h), float(c.r), 0.1f};
    // The row means, then the models the column pass makes of them; the radius from the parameters, then fixed.
    std::vector<float> out[2][2];
    for (int fixed = 0; fixed < 2; ++fixed) {
      gpu::ErrorScopes scopes(*ctx);
      gpu::KernelBatch b(ctx, 0);
      GpuTexture rows = GpuTexture::create(ctx->device, c.w, c.h, TextureFormat::Rg32Float);
      GpuTexture ab = GpuTexture::create(ctx->device, c.w, c.h, TextureFormat::Rg32Float);
      // Constants go by position: the row kernel has its black-and-white flag first and the radius
      // second, while the column kernel has the radius alone.
      std::vector<uint32_t> rows_constants{c.mono ? 1u : 0u}, cols_constants;
      if (fixed) rows_constants.push_back(c.r), cols_constants.push_back(c.r);
      // The first count covers lines in groups of 64, the second the places along a line in
      // segments of 128. The column pass below swaps width and height for the same reason.
      gpu::run_kernel(b, "tone_rows",
                      {gpu::Binding::read(tex), gpu::Binding::written(rows),
                       gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, rows_prm))},
                      gputest::groups_of(c.h, 64), gputest::groups_of(c.w, 128), rows_constants);
      gpu::run_kernel(b, "gs_slide_v",
                      {gpu::Binding::read(rows), gpu::Binding::written(ab),
                       gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, cols_prm))},
                      gputest::groups_of(c.w, 64), gputest::groups_of(c.h, 128), cols_constants);
      b.submit();
      EXPECT_FALSE(scopes.pop_and_log());
      // The row means are read back as well as the models, so a difference can be placed in the
      // pass where it starts.
      out[fixed][0] = gputest::read_float_texture(*ctx, rows);
      out[fixed][1] = gputest::read_float_texture(*ctx, ab);
    }
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(out[1][k].size(), out[0][k].size());
      size_t differ = 0, first = out[0][k].size();
      for (size_t i = 0; i < out[0][k].size(); ++i)
        if (std::memcmp(&out[1][k][i], &out[0][k][i], sizeof(float)) != 0) {
          ++differ;
          first = std::min(first, i);
        }
      EXPECT_EQ(differ, 0u) << (k ? "models" : "row means") << ", first at value " << first;
    }
  }
}

// The tone curve applied as its model's column means come is the curve applied from the averaged model the box
// passes write, to the bit: on parts of frames whose size gives both kinds of window, widths either side of a
// group and of a segment, one-pixel frames, black and white, and with the masks' plane.
TEST(DetailPasses, ToneCurveFromTheColumnMeansEqualsTheAveragedModelsBitForBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int n = 2048;
  std::vector<float> table(n), slopes(n);
  for (int i = 0; i < n; ++i) table[i] = 1.0f / (1.0f + std::exp2(-1.3f * (-16.0f + 20.0f * i / (n - 1) + 2.5f)));
  for (int i = 0; i < n; ++i) {
    const int a = std::max(i - 1, 0), b = std::min(i + 1, n - 1);
    slopes[i] = (std::log2(table[b]) - std::log2(table[a])) / (20.0f * (b - a) / (n - 1));
  }
  // The reference binds these tables directly, while the pass under test is given the two vectors.
  const GpuTexture tab = gpu::tone_tables(*ctx, table, slopes);
  struct Case {
    int w, h;
    uint64_t frame_w, frame_h;  // the whole frame, whose longer side sets the window
    bool mono, masks;
  } cases[] = {{1, 1, 1, 1, false, false},          {131, 70, 6000, 4000, false, true},
               {257, 9, 2250, 1000, true, false},   {129, 65, 2000, 1000, false, false},
               {5, 300, 300, 6000, true, true},     {300, 1, 6000, 10, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " of " << c.frame_w << " x " << c.frame_h
                                    << " mono " << c.mono << " masks " << c.masks);
    auto src = image(c.w, c.h, 31);
    for (size_t i = 0; i < src.size(); i += 4 * 7) src[i] = src[i + 1] = src[i + 2] = 0;
    for (size_t i = 4; i < src.size(); i += 4 * 11) src[i + 2] = 40.0f;
    // Colours below the level's floor but not black, and a negative channel.
    for (size_t i = 8; i < src.size(); i += 4 * 13) src[i] = src[i + 1] = src[i + 2] = 3e-6f;
    for (size_t i = 12; i < src.size(); i += 4 * 17) src[i + 1] = -0.25f;
    std::vector<float> local;
    for (int i = 0; i < c.w * c.h; ++i) local.insert(local.end(), {0, 0, 0, float((i * 37) % 200) - 100});
    gpu::TexturePool pool(ctx, c.w, c.h);
    // The pool has to know the whole frame before the curve is recorded, since the window follows
    // the frame and not the part held here.
    pool.set_frame(c.frame_w, c.frame_h, 0, 0);
    // The reference must use the window of the pass: 6000 gives 24, 2250 gives 9, 2000 gives 8,
    // and a one-pixel frame is raised to 2.
    const uint32_t r =
        std::max<uint32_t>(2, uint32_t(std::floor(0.004f * double(std::max(c.frame_w, c.frame_h)) + 0.5)));
    GpuTexture tex = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, src);
    // The reference reads its own copy of the image, so it does not depend on what the pass does
    // with its input.
    GpuTexture again = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, src);
    GpuTexture lt = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, local);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    auto out = gpu::record_tone_curve(batch, pool, tex, {&table, &slopes, c.mono}, c.masks ? &lt : nullptr);
    ASSERT_TRUE(out.ok());
    // The averaged model and the curve's own kernel, bound as the pass binds them without the column pass.
    GpuTexture model = gpu::record_tone_model(batch, pool, again, c.mono, r, 0.1f);
    GpuTexture want_tex = GpuTexture::create(ctx->device, c.w, c.h, TextureFormat::Rgba32Float);
    // The slots are the black-and-white flag, the table's first and last stop, its length, the
    // slope limit, the masks flag, the pivot, the scale of the local amount and the level's floor.
    const std::vector<float> prm = {c.mono ? 1.0f : 0.0f, -16.0f, 4.0f, float(n), 0.8f, c.masks ? 1.0f : 0.0f,
                                    -3.6439309120178223f, 0.006000019609928131f, 1.52587890625e-05f};
    // The last binding needs a texture even without masks, so the image fills it then.
    gpu::run_kernel(batch, "tone_apply",
                    {gpu::Binding::read(again), gpu::Binding::read(model), gpu::Binding::written(want_tex),
                     gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, prm)),
                     gpu::Binding::read(tab), gpu::Binding::read(c.masks ? lt : again)},
                    (c.w + 15) / 16, (c.h + 15) / 16, {c.mono, c.masks});
    batch.submit();
    EXPECT_FALSE(scopes.pop_and_log());
    const auto got = gputest::read_float_texture(*ctx, *out), want = gputest::read_float_texture(*ctx, want_tex);
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0, first = want.size();
    for (size_t i = 0; i < want.size(); ++i)
      if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) {
        ++differ;
        first = std::min(first, i);
      }
    EXPECT_EQ(differ, 0u) << "first at value " << first;
  }
}

}  // namespace

#include "develop/finish_settings.h"
#include "develop/light_params.h"
#include "gpu/done.h"
#include "gpu/finish_pass.h"
#include "gpu/light_pass.h"
#include "gpu/texture.h"

namespace {

// Every texture the passes take ends in the pool or with the caller; once handed back and the caches released,
// no texture memory is left.
TEST(DetailPasses, TexturesEndInThePoolAndMemoryReturnsToZero) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  (void)gpu::dummy_textures_init(*ctx);
  // The baseline is taken after the caches are emptied and the dummy textures made, so neither can
  // be mistaken for a leak or hide one.
  const uint64_t before = gpu::GPU_BYTES_LIVE.load();
  {
    const int w = 96, h = 64;
    gpu::TexturePool pool(ctx, w, h);
    GpuTexture src = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, image(w, h, 2));
    gpu::KernelBatch batch(ctx, 0);
    Develop d;
    d.texture = 30;
    d.clarity = 20;
    // The light pass gets pointers to members of lp, so lp has to be a named object that outlives
    // the call.
    const light::Params lp = light::light_params(ShotInfo{}, d, {}, light::Frame::whole(w, h), true, false, false);
    gpu::LightResult lr = gpu::record_light(batch, pool, src, {&lp.prm, &lp.maps, &lp.grid, nullptr, nullptr, true});
    pool.give_back(std::move(src));
    pool.give_back(std::move(*lr.stops));
    // The textures passed to this pass and to the tone curve are not handed back here, unlike src,
    // the stops, the toned result and the output.
    auto presence = gpu::record_texture_clarity(batch, pool, lr.texture, {30, 20, 1, true, true, false}, nullptr);
    ASSERT_TRUE(presence.has_value());
    std::vector<float> table(2048), slopes(2048, 1.0f);
    // Each entry is the linear value at its own stop, so the curve changes nothing, and its slope
    // in stops is the 1 that fills the other table.
    for (int i = 0; i < 2048; ++i) table[i] = std::exp2(-16.0f + 20.0f * i / 2047);
    auto toned = gpu::record_tone_curve(batch, pool, *presence, {&table, &slopes, false}, nullptr);
    ASSERT_TRUE(toned.ok());
    const auto prm = finish::finish_prm(finish::finish_settings(d), Space::Srgb, false, 0, 0);
    gpu::SharedTexture out = gpu::record_finish(batch, pool, *toned, prm, nullptr);
    pool.give_back(std::move(*toned));
    batch.submit();
    // The device has to finish first, as work in flight could still hold textures.
    ctx->wait_idle();
    // This shows that the counter follows the textures; if it stood still, the last check would
    // pass without proving anything.
    EXPECT_GT(gpu::GPU_BYTES_LIVE.load(), before);
    pool.give_back(std::move(*out));
    // The pool's idle textures still count as live memory until they are released.
    pool.release_all();
  }
  gpu::release_cached_resources();
  // By now the inner block has closed, so the pool, the batch and the remaining handles are gone
  // too.
  EXPECT_EQ(gpu::GPU_BYTES_LIVE.load(), before);
}

}  // namespace
