// The on-screen part of a raw photo: equal to the same rectangle of the full development at the part's scale,
// with and without geometry edits; parts of whole 64-pixel blocks; pans inside the uploaded region reuse it;
// nothing for a view beside the photo or a film scan; the output rings; the view warp against the CPU sampler.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "composite/develop_start.h"
#include "composite/screen_part.h"
#include "develop_fixtures.h"
#include "develop_gpu/develop_part.h"
#include "develop_gpu/driver.h"
#include "develop_gpu/view_warp.h"
#include "develop/geom_points.h"
#include "gpu/gpu_test_util.h"
#include "gpu/gpu_testing.h"
#include "gpu/transfer.h"
#include "perspective/point_homography.h"
#include "transform/samplers.h"

namespace {

using develop_gpu::PartCache;
using develop_gpu::PartRect;

// A float texture read back as 16-bit values, the way a development's read back is stored.
std::vector<Rgba16> as_rgba16(const gpu::GpuContext& ctx, const gpu::GpuTexture& t) {
  const std::vector<float> f = gputest::read_float_texture(ctx, t);
  std::vector<Rgba16> out(t.width * t.height);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = {gpu::unit_to_u16(f[i * 4]), gpu::unit_to_u16(f[i * 4 + 1]), gpu::unit_to_u16(f[i * 4 + 2]),
              gpu::unit_to_u16(f[i * 4 + 3])};
  return out;
}

// The largest colour difference in 16-bit steps between the texture and the raster's rectangle at (x0, y0).
int largest_difference(const std::vector<Rgba16>& part, uint64_t w, uint64_t h, const RasterRgba16& whole, uint64_t x0,
                       uint64_t y0) {
  int most = 0;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const Rgba16 p = part[y * w + x], q = whole.pixel_at(x0 + x, y0 + y);
      most = std::max({most, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return most;
}

// The full development at the scale, from the photo brought to that scale, as the preview job makes it.
RasterRgba16 full_development(const devtest::Photo& p, const Develop& d, float scale) {
  const uint64_t w = develop_gpu::part_frame_side(p.image.width, scale), h = develop_gpu::part_frame_side(p.image.height, scale);
  std::vector<Rgb> small = p.image.at_size(w, h);
  LinearImage image;
  image.f32 = small.data();
  image.count = small.size();
  image.width = w;
  image.height = h;
  image.serial = DecodedRaw::next_serial();
  auto out = develop_gpu::develop_on_gpu(image, *p.raw, ShotInfo{}, d, scale, Space::Srgb);
  EXPECT_TRUE(out.ok());
  return out.ok() ? std::move(out->raster) : RasterRgba16::filled(1, 1, Rgba16{});
}

// The part runs the same passes over the same pixels as the whole frame: at most two 16-bit steps of rounding
// apart (the passes' float sums may be ordered differently on a smaller texture).
constexpr int PART_BOUND = 2;

TEST(ScreenPart, EqualsTheSameRectangleOfTheFullDevelopment) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // none: plain settings; detail: capture sharpening and texture; map: those and the highlights/shadows map.
  enum class Passes { None, Detail, Map };
  struct Case {
    const char* what;
    float scale;
    PartRect visible;
    Passes passes;
  };
  const Case cases[] = {
      {"full size, inside", 1.0f, {90, 70, 250, 180}, Passes::None},
      {"half size, at the top-left corner", 0.5f, {0, 0, 100, 64}, Passes::None},
      {"0.7, at the bottom-right edge", 0.7f, {150, 120, 400, 400}, Passes::None},
      {"full size with the detail passes and the tone map", 1.0f, {100, 60, 220, 170}, Passes::Map},
      // The view's own size at fit zoom: the whole frame, of odd sides (70 x 53). (Below full size the part's
      // highlights/shadows map comes from every pixel of the photo, the reduced development's from its reduced
      // copy, so the map is left out here.)
      {"the whole frame at the view's size", 0.21875f, {0, 0, 70, 53}, Passes::None},
      {"the whole frame at the view's size with the detail passes", 0.21875f, {0, 0, 70, 53}, Passes::Detail},
      {"one 32nd: a frame of 10 x 8", 0.03125f, {0, 0, 10, 8}, Passes::Detail},
  };
  auto p = devtest::scene(320, 240);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Develop d = c.passes != Passes::None ? Develop{} : devtest::plain();
    d.exposure = 0.3f;
    p.raw->blur.reset();
    if (c.passes != Passes::None) {
      p.raw->blur = Blur{1.2f, 1.6f, 0.004f, true};
      d.capture = 1.0f;
      d.texture = 20;
      if (c.passes == Passes::Map) d.shadows = 30;
    }
    const RasterRgba16 whole = full_development(p, d, c.scale);
    PartCache cache;
    auto part = develop_gpu::develop_part(p.image, *p.raw, ShotInfo{}, d, c.scale, Space::Srgb, c.visible, cache);
    ASSERT_TRUE(part.ok());
    ASSERT_TRUE(*part);
    const uint64_t x1 = std::min(whole.width, c.visible.x1), y1 = std::min(whole.height, c.visible.y1);
    const gpu::GpuTexture& t = ***part;
    ASSERT_EQ(t.width, x1 - c.visible.x0);
    ASSERT_EQ(t.height, y1 - c.visible.y0);
    EXPECT_LE(largest_difference(as_rgba16(*ctx, t), t.width, t.height, whole, c.visible.x0, c.visible.y0), PART_BOUND);
  }
}

// One oval acting through one local kind, at an amount.
rawmask::Masks oval_mask(size_t kind, float value, float amount) {
  rawmask::Mask m;
  rawmask::Part p;
  p.shape.tag = 1;
  p.shape.radial = {{0.45f, 0.5f}, {0.2f, 0.15f}, 0.3f, 0.5f};
  m.parts = {p};
  m.local.values[kind] = value;
  m.amount = amount;
  return {std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{m})};
}

// A slider drag through one cache: each step changes one family of settings, and the part must equal the same
// part made from nothing (a new cache and a photo of another identity); a kept early stage reused after its own
// settings changed would not.
TEST(ScreenPart, KeptStagesServeTheNextChangeOnlyWhileTheirInputsAreUnchanged) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(801, 603);  // odd sides: the part's padding meets the frame's edges
  p.raw->blur = Blur{1.2f, 1.6f, 0.004f, true};
  p.raw->noise = Noise{0.02f, 0.001f, {0.01f, 0.01f, 0.01f}};
  Develop d;
  d.process = 4;  // the noise reduction on linear light, before the light pass, with its kept result
  d.capture = 0.5f;
  d.noise_luma = 0.2f;
  d.noise_color = 0.3f;
  d.shadows = 20;
  // The whole frame at half size, and two views of one size far enough apart that their parts differ.
  const PartRect whole{0, 0, 401, 302}, left{8, 10, 88, 70}, right{300, 220, 380, 280};
  struct Step {
    const char* what;
    std::function<void(Develop&)> change;
    PartRect visible;
  };
  const Step steps[] = {
      {"first", [](Develop&) {}, whole},
      {"exposure", [](Develop& e) { e.exposure = 0.6f; }, whole},
      {"exposure again", [](Develop& e) { e.exposure = -0.4f; }, whole},
      {"a pan to the left", [](Develop&) {}, left},
      {"a pan to the right", [](Develop&) {}, right},
      {"exposure after the pan", [](Develop& e) { e.exposure = 0.2f; }, right},
      {"white balance", [](Develop& e) { e.temperature = 30; }, whole},
      {"lens distortion", [](Develop& e) { e.distortion = 20; }, whole},
      {"capture sharpening", [](Develop& e) { e.capture = 1.0f; }, whole},
      {"noise reduction", [](Develop& e) { e.noise_luma = 0.6f; }, whole},
      {"a mask's amount", [](Develop& e) { e.masks = oval_mask(2, 1.0f, 0.8f); }, whole},
      {"the same mask at another amount", [](Develop& e) { e.masks = oval_mask(2, 1.0f, 0.3f); }, whole},
      {"whites", [](Develop& e) { e.whites = 30; }, whole},
      {"saturation", [](Develop& e) { e.saturation = -40; }, whole},
  };
  const float scale = 0.5f;
  // The drag first, through one cache (each step meets the kept results of the one before), then each step
  // again from nothing.
  PartCache cache;
  std::vector<Develop> settings;
  std::vector<std::vector<Rgba16>> dragged;
  for (const Step& step : steps) {
    step.change(d);
    settings.push_back(d);
    auto part = develop_gpu::develop_part(p.image, *p.raw, ShotInfo{}, d, scale, Space::Srgb, step.visible, cache);
    ASSERT_TRUE(part.ok()) << step.what;
    ASSERT_TRUE(*part) << step.what;
    dragged.push_back(as_rgba16(*ctx, ***part));
  }
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].what);
    LinearImage other = p.image;
    other.serial = DecodedRaw::next_serial();
    PartCache none;
    auto fresh = develop_gpu::develop_part(other, *p.raw, ShotInfo{}, settings[i], scale, Space::Srgb,
                                           steps[i].visible, none);
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(*fresh);
    const std::vector<Rgba16>& a = dragged[i];
    const std::vector<Rgba16> b = as_rgba16(*ctx, ***fresh);
    ASSERT_EQ(a.size(), b.size());
    int most = 0;
    for (size_t k = 0; k < a.size(); ++k)
      most = std::max({most, std::abs(a[k].r - b[k].r), std::abs(a[k].g - b[k].g), std::abs(a[k].b - b[k].b)});
    EXPECT_EQ(most, 0) << "the same passes over the same pixels";
  }
}

// A change of the light's or a later pass's settings runs none of the earlier stages again: the lens pass,
// capture sharpening, the early noise reduction and the shot luminance kept for the part serve it. What a
// development records before its light pass (or its finish, when only that runs), the masks' planes aside, is
// the work of those stages.
TEST(ScreenPart, ALaterStagesChangeRunsNoEarlierStageAgain) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(1203, 801);
  p.raw->blur = Blur{1.2f, 1.6f, 0.004f, true};
  p.raw->noise = Noise{0.02f, 0.001f, {0.01f, 0.01f, 0.01f}};
  Develop base;
  base.process = 4;
  base.capture = 0.5f;
  base.noise_luma = 0.2f;
  base.noise_color = 0.3f;
  base.distortion = 10;  // the lens pass has work to do
  base.masks = oval_mask(2, 1.0f, 0.8f);
  struct Case {
    const char* what;
    std::function<void(Develop&)> change;
  };
  const Case cases[] = {
      {"exposure", [](Develop& e) { e.exposure = 0.45f; }},
      {"white balance", [](Develop& e) { e.temperature = 25; }},
      {"a mask's amount", [](Develop& e) { e.masks = oval_mask(2, 1.0f, 0.4f); }},
      {"whites", [](Develop& e) { e.whites = 20; }},
  };
  const auto before_light = [] {
    std::vector<std::string> early;
    for (const auto& k : gpu::testing::take_recorded_kernels()) {
      if (k.name == "light" || k.name == "finish") break;
      if (k.name.rfind("mask_", 0) != 0) early.push_back(k.name);
    }
    return early;
  };
  // A part of the whole frame at a fit zoom's scale.
  const float scale = 0.4f;
  const PartRect view{0, 0, 482, 321};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinearImage image = p.image;
    image.serial = DecodedRaw::next_serial();
    PartCache cache;
    Develop d = base;
    gpu::testing::record_kernels(true);
    (void)gpu::testing::take_recorded_kernels();
    ASSERT_TRUE(develop_gpu::develop_part(image, *p.raw, ShotInfo{}, d, scale, Space::Srgb, view, cache).ok());
    const std::vector<std::string> first = before_light();
    c.change(d);
    ASSERT_TRUE(develop_gpu::develop_part(image, *p.raw, ShotInfo{}, d, scale, Space::Srgb, view, cache).ok());
    const std::vector<std::string> again = before_light();
    gpu::testing::record_kernels(false);
    EXPECT_GT(first.size(), 3u) << "the first development runs the early stages";
    std::string names;
    for (const auto& n : again) names += n + " ";
    EXPECT_TRUE(again.empty()) << "run again: " << names;
  }
}

TEST(ScreenPart, PartsAreWholeBlocksAroundTheViewAndTheRegionAnEighthWider) {
  struct Case {
    uint64_t W, H;
    PartRect visible;
    uint64_t reach;
    PartRect part, region;
  };
  const Case cases[] = {
      // 200 x 150 with reach 10: 220 x 170 rounded up to 256 x 192, centred.
      {4000, 3000, {1000, 1000, 1200, 1150}, 10, {972, 979, 1228, 1171}, {947, 961, 1253, 1189}},
      // The frame is smaller than the rounded part: the part is the frame.
      {150, 100, {10, 10, 60, 40}, 10, {0, 0, 128, 64}, {0, 0, 134, 67}},
      {100, 90, {0, 0, 100, 90}, 30, {0, 0, 100, 90}, {0, 0, 100, 90}},
      // Against the right edge the part moves left; a view wider than the frame is clamped.
      {1000, 800, {900, 0, 1200, 64}, 0, {872, 0, 1000, 64}, {860, 0, 1000, 72}},
  };
  for (const Case& c : cases) {
    const develop_gpu::PartPlan plan = develop_gpu::plan_part(c.W, c.H, c.visible, c.reach);
    EXPECT_EQ(plan.part, c.part) << c.visible.x0 << "," << c.visible.y0;
    EXPECT_EQ(plan.region, c.region) << c.visible.x0 << "," << c.visible.y0;
    const uint64_t pw = plan.part.x1 - plan.part.x0, ph = plan.part.y1 - plan.part.y0;
    EXPECT_TRUE(pw % 64 == 0 || pw == c.W);
    EXPECT_TRUE(ph % 64 == 0 || ph == c.H);
  }
}

TEST(ScreenPart, PansInsideTheRegionReuseItAndAnotherScaleDoesNot) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(640, 480);
  const Develop d = devtest::plain();
  PartCache cache;
  ASSERT_TRUE(develop_gpu::develop_part(p.image, *p.raw, ShotInfo{}, d, 1.0f, Space::Srgb, {200, 200, 360, 320}, cache).ok());
  const gpu::SharedTexture first = cache.region;
  ASSERT_TRUE(first);
  ASSERT_TRUE(develop_gpu::develop_part(p.image, *p.raw, ShotInfo{}, d, 1.0f, Space::Srgb, {206, 203, 366, 323}, cache).ok());
  EXPECT_EQ(cache.region, first) << "a pan of a few pixels sends nothing up";
  ASSERT_TRUE(develop_gpu::develop_part(p.image, *p.raw, ShotInfo{}, d, 1.0f, Space::Srgb, {400, 300, 560, 420}, cache).ok());
  EXPECT_NE(cache.region, first) << "a pan out of the region sends a new one";
  const gpu::SharedTexture second = cache.region;
  ASSERT_TRUE(develop_gpu::develop_part(p.image, *p.raw, ShotInfo{}, d, 0.5f, Space::Srgb, {200, 150, 280, 210}, cache).ok());
  EXPECT_NE(cache.region, second) << "another scale develops another region";
}

// A part's working textures wait in the shared pool for the next part of its size, counted beyond the usual
// budget; a part of another size lets them go and the budget returns to what the part itself keeps.
TEST(ScreenPart, WorkingTexturesStayForTheSameSizeAndGoForAnother) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(640, 480);
  const Develop d = devtest::plain();
  PartCache cache;
  const auto reserved = [&] {
    std::lock_guard lk(ctx->reserved_textures_mutex);
    return ctx->reserved_textures;
  };
  const auto idle_of = [&](const gpu::ReservedTexture& r) {
    std::lock_guard lk(ctx->texture_pool_mutex);
    return std::count_if(ctx->texture_pool.begin(), ctx->texture_pool.end(), [&](const gpu::GpuTexture& t) {
      return t.width == r.width && t.height == r.height && t.format == r.format;
    });
  };
  const auto kept_bytes = [](const std::vector<gpu::ReservedTexture>& list) {
    uint64_t b = 0;
    for (const auto& r : list) b += r.width * r.height * gpu::bytes_per_texel(r.format);
    return b;
  };
  ASSERT_TRUE(develop_gpu::develop_part(p.image, *p.raw, ShotInfo{}, d, 1.0f, Space::Srgb, {200, 200, 360, 320}, cache).ok());
  const std::vector<gpu::ReservedTexture> small = reserved();
  ASSERT_FALSE(small.empty());
  EXPECT_EQ(ctx->texture_pool_budget.load(), gpu::DEFAULT_TEXTURE_POOL_BUDGET + kept_bytes(small));
  for (const auto& r : small) EXPECT_GE(idle_of(r), 1) << r.width << "x" << r.height << " waits in the pool";
  // A pan keeps the size: the same textures serve, nothing is trimmed.
  ASSERT_TRUE(develop_gpu::develop_part(p.image, *p.raw, ShotInfo{}, d, 1.0f, Space::Srgb, {210, 204, 370, 324}, cache).ok());
  for (const auto& r : small) EXPECT_GE(idle_of(r), 1);

  ASSERT_TRUE(develop_gpu::develop_part(p.image, *p.raw, ShotInfo{}, d, 1.0f, Space::Srgb, {20, 20, 620, 460}, cache).ok());
  const std::vector<gpu::ReservedTexture> large = reserved();
  ASSERT_FALSE(large.empty());
  for (const auto& r : small) {
    const bool also_large = std::any_of(large.begin(), large.end(), [&](const gpu::ReservedTexture& l) {
      return l.width == r.width && l.height == r.height && l.format == r.format;
    });
    if (!also_large) {
      EXPECT_EQ(idle_of(r), 0) << r.width << "x" << r.height << " left the pool";
    }
  }
  EXPECT_EQ(ctx->texture_pool_budget.load(), gpu::DEFAULT_TEXTURE_POOL_BUDGET + kept_bytes(large));
}

TEST(ScreenPart, NothingForAViewBesideThePhotoOrAFilmScan) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(200, 100);
  Develop scan = devtest::plain();
  scan.scan = 1;
  struct Case {
    const char* what;
    Develop d;
    float scale;
    PartRect visible;
  };
  const Case cases[] = {
      {"empty", devtest::plain(), 1.0f, {50, 50, 50, 80}},
      {"right of the photo", devtest::plain(), 1.0f, {200, 0, 260, 50}},
      {"below the reduced frame", devtest::plain(), 0.5f, {0, 50, 40, 90}},
      {"film scan", scan, 1.0f, {0, 0, 64, 64}},
  };
  for (const Case& c : cases) {
    PartCache cache;
    auto part = develop_gpu::develop_part(p.image, *p.raw, ShotInfo{}, c.d, c.scale, Space::Srgb, c.visible, cache);
    ASSERT_TRUE(part.ok()) << c.what;
    EXPECT_FALSE(*part) << c.what;
    EXPECT_FALSE(cache.has_region) << c.what;
  }
}

TEST(ScreenPart, RingsHandOutFreeTexturesAndForgetALostContext) {
  GPU_CONTEXT_OR_SKIP(ctx);
  PartCache cache;
  std::vector<gpu::SharedTexture> held;
  for (int i = 0; i < 3; ++i) held.push_back(cache.take_output(*ctx, PartCache::Ring::Developed, 64, 32));
  EXPECT_EQ(cache.developed_ring.size(), 3u);
  EXPECT_NE(held[0], held[1]);
  EXPECT_NE(held[1], held[2]);
  // The canvas lets go of the oldest: it is handed out again, and the ring stays at three.
  held.erase(held.begin());
  const gpu::SharedTexture again = cache.take_output(*ctx, PartCache::Ring::Developed, 64, 32);
  EXPECT_EQ(cache.developed_ring.size(), 3u);
  EXPECT_EQ(std::count(held.begin(), held.end(), again), 0);
  // Another size drops the ring's textures of the old size (those still held live on in their holders).
  const gpu::SharedTexture other = cache.take_output(*ctx, PartCache::Ring::Developed, 32, 32);
  EXPECT_EQ(cache.developed_ring.size(), 1u);
  EXPECT_EQ(held[0]->width, 64u);
  // Textures of a context that was lost are never handed out again, in either ring.
  cache.warped_ring.push_back(cache.take_output(*ctx, PartCache::Ring::Warped, 16, 16));
  cache.ring_context = ctx->generation + 1000;
  const std::vector<gpu::SharedTexture> old_developed = cache.developed_ring;
  const gpu::SharedTexture fresh = cache.take_output(*ctx, PartCache::Ring::Developed, 32, 32);
  EXPECT_EQ(std::count(old_developed.begin(), old_developed.end(), fresh), 0);
  EXPECT_TRUE(cache.warped_ring.empty());
  EXPECT_EQ(cache.ring_context, ctx->generation);
}

// A RGBA16 raster of noise with alpha running from transparent to opaque, and the same pixels as a float texture.
struct TwinSource {
  RasterRgba16 raster;
  std::vector<float> floats;
};
TwinSource twin_source(uint64_t w, uint64_t h, bool transparent) {
  TwinSource s{RasterRgba16::filled(w, h, Rgba16{}), std::vector<float>(w * h * 4)};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> v(0, 65535);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const uint16_t a = transparent ? 0 : static_cast<uint16_t>(std::min<uint64_t>(65535, (x * 65535) / (w - 1)));
      const Rgba16 px{uint16_t(v(rng)), uint16_t(v(rng)), uint16_t(v(rng)), a};
      s.raster.pixel_mut(x, y) = px;
      const size_t i = (y * w + x) * 4;
      s.floats[i] = px.r / 65535.0f;
      s.floats[i + 1] = px.g / 65535.0f;
      s.floats[i + 2] = px.b / 65535.0f;
      s.floats[i + 3] = px.a / 65535.0f;
    }
  return s;
}

TEST(ViewWarp, AgreesWithTheCpuSamplerAndKeepsTheEdgesTransparent) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    const char* what;
    std::array<double, 9> h;
    bool transparent;
  };
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, false},
      {"a turn and a shift", {0.9, -0.3, 4.2, 0.25, 0.95, -3.7, 0, 0, 1}, false},
      {"a perspective", {1.1, 0.05, -2, -0.02, 0.9, 1.5, 0.002, -0.001, 1}, false},
      {"a transparent source", {0.8, 0.1, 1, 0.1, 0.8, 2, 0, 0, 1}, true},
      {"half a texel out", {1, 0, -0.5, 0, 1, 0, 0, 0, 1}, false},
  };
  const uint64_t sw = 37, sh = 29, ow = 41, oh = 33;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TwinSource src = twin_source(sw, sh, c.transparent);
    const gpu::GpuTexture tex =
        gputest::make_float_texture(*ctx, sw, sh, gpu::TextureFormat::Rgba32Float, src.floats);
    auto out = develop_gpu::run_view_warp(tex, ow, oh, c.h, nullptr);
    ASSERT_TRUE(out.ok());
    const std::vector<float> got = gputest::read_float_texture(*ctx, **out);
    float most = 0;
    for (uint64_t j = 0; j < oh; ++j)
      for (uint64_t i = 0; i < ow; ++i) {
        const float x = float(i) + 0.5f, y = float(j) + 0.5f;
        const std::array<float, 9> f{float(c.h[0]), float(c.h[1]), float(c.h[2]), float(c.h[3]), float(c.h[4]),
                                     float(c.h[5]), float(c.h[6]), float(c.h[7]), float(c.h[8])};
        const float w = f[6] * x + f[7] * y + f[8];
        const auto want = transform::sample_rgba_bilinear(src.raster, (f[0] * x + f[1] * y + f[2]) / w,
                                                          (f[3] * x + f[4] * y + f[5]) / w);
        const size_t k = (j * ow + i) * 4;
        // Colour is alpha-weighted: where almost nothing covers the pixel it is only rounding noise.
        for (int ch = want[3] > 1e-3f ? 0 : 3; ch < 4; ++ch) most = std::max(most, std::fabs(got[k + ch] - want[ch]));
        if (c.transparent) {
          EXPECT_EQ(got[k + 3], 0.0f);
        }
      }
    // Only single-precision rounding apart (colour divided by alpha down to 1e-3).
    EXPECT_LE(most, 2e-3f);
    if (std::string(c.what) == "identity") {
      EXPECT_EQ(got[(5 * ow + 6) * 4], src.floats[(5 * sw + 6) * 4]) << "texel centres are reproduced exactly";
      EXPECT_EQ(got[(3 * ow + sw) * 4 + 3], 0.0f) << "beyond the source's right edge";
    }
    if (std::string(c.what) == "half a texel out") {
      // Output column 0 samples the left edge: half of the edge texel's alpha.
      EXPECT_NEAR(got[(4 * ow) * 4 + 3], src.floats[(4 * sw) * 4 + 3] / 2, 1e-6);
    }
  }
}

TEST(PointHomography, CarriesFourPointsOntoFourAndRefusesDegenerateSets) {
  using P = std::array<perspective::PointPair, 4>;
  const P square{{{0, 0}, {100, 0}, {0, 50}, {100, 50}}};
  struct Case {
    const char* what;
    P to;
    bool found;
  };
  const Case cases[] = {
      {"shift", {{{10, 20}, {110, 20}, {10, 70}, {110, 70}}}, true},
      {"quarter turn", {{{50, 0}, {50, 100}, {0, 0}, {0, 100}}}, true},
      {"keystone", {{{5, 3}, {98, -4}, {-2, 61}, {120, 55}}}, true},
      {"all four in a line", {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}}, false},
      {"all four at one point", {{{7, 7}, {7, 7}, {7, 7}, {7, 7}}}, false},
  };
  for (const Case& c : cases) {
    auto h = homography_from_points(square, c.to);
    ASSERT_EQ(h.has_value(), c.found) << c.what;
    if (!h) continue;
    EXPECT_EQ((*h)[8], 1.0);
    for (size_t i = 0; i < 4; ++i) {
      const double x = square[i][0], y = square[i][1];
      const double w = (*h)[6] * x + (*h)[7] * y + (*h)[8];
      EXPECT_NEAR(((*h)[0] * x + (*h)[1] * y + (*h)[2]) / w, c.to[i][0], 1e-9) << c.what;
      EXPECT_NEAR(((*h)[3] * x + (*h)[4] * y + (*h)[5]) / w, c.to[i][1], 1e-9) << c.what;
    }
  }
}

RawLayer raw_layer(std::vector<GeomOp> ops, const devtest::Photo& p, const Develop& d) {
  RawLayer r;
  r.geometry = std::move(ops);
  r.develop = d;
  r.width = p.image.width;
  r.height = p.image.height;
  return r;
}

TEST(ScreenPart, GeometryEditedLayerEqualsTheSameRectangleOfItsDevelopment) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(320, 240);
  Develop d = devtest::plain();
  d.exposure = 0.2f;
  struct Case {
    const char* what;
    std::vector<GeomOp> ops;
    float scale;
    LayerRegion region;
  };
  const Case cases[] = {
      {"turned and cropped, full size", {GeomOp::rotate(true), GeomOp::crop_rect(20, 40, 220, 300)}, 1.0f, {32, 64, 160, 192}},
      {"flipped, half size", {GeomOp::flip(true)}, 0.5f, {64, 32, 256, 160}},
      {"shifted", {GeomOp::shift(16, -8)}, 1.0f, {0, 0, 96, 96}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RawLayer raw = raw_layer(c.ops, p, d);
    const auto sizes = geometry_step_sizes(raw.geometry, 320, 240);
    const uint64_t lw = sizes.back().first, lh = sizes.back().second;
    const uint64_t tw = develop_gpu::part_frame_side(lw, c.scale), th = develop_gpu::part_frame_side(lh, c.scale);
    auto whole = develop_at_scale(raw, *p.raw, c.scale, Mode::Rgb, Space::Srgb, tw, th);
    ASSERT_TRUE(whole.ok());
    PartCache cache;
    const PartMessage m = develop_screen_part(cache, raw, *p.raw, Space::Srgb, lw, lh, c.scale, c.region);
    ASSERT_TRUE(m.part) << (m.failure ? gpu::to_string(*m.failure) : "nothing");
    const ScreenPart& part = *m.part;
    EXPECT_EQ(part.width, tw);
    EXPECT_EQ(part.height, th);
    ASSERT_EQ(part.view.width, part.x1 - part.x0);
    EXPECT_EQ(part.view.top, part.view.display);
    const std::vector<Rgba16> px = as_rgba16(*ctx, *part.view.top);
    // The shift leaves a band with no photo: transparent in the part, and in the layer's development too.
    EXPECT_LE(largest_difference(px, part.view.width, part.view.height, whole->pixels, part.x0, part.y0), PART_BOUND);
  }
}

TEST(ScreenPart, LayersThatCannotBeShownThisWayAnswerNothing) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(200, 120);
  const Develop d = devtest::plain();
  Develop scan = d;
  scan.scan = 1;
  RawLayer in_scan_mode = raw_layer({}, p, d);
  in_scan_mode.scan_mode = 1;
  RawLayer other_size = raw_layer({}, p, d);
  GeomOp horizon;  // a warp whose denominator is 0 everywhere
  horizon.kind = GeomOp::Kind::Warp;
  other_size.width = 400;
  struct Case {
    const char* what;
    RawLayer raw;
    uint64_t width, height;
    LayerRegion region;
  };
  const Case cases[] = {
      {"a Scale edit", raw_layer({GeomOp::scale(100, 60)}, p, d), 100, 60, {0, 0, 64, 32}},
      {"in scan mode", in_scan_mode, 200, 120, {0, 0, 64, 64}},
      {"a film scan", raw_layer({}, p, scan), 200, 120, {0, 0, 64, 64}},
      {"a layer of another size than its edits give", raw_layer({}, p, d), 300, 120, {0, 0, 64, 64}},
      {"a photo of another size than recorded", other_size, 200, 120, {0, 0, 64, 64}},
      {"a region beside the layer", raw_layer({}, p, d), 200, 120, {224, 0, 256, 64}},
      {"a warp that sends the corners to the horizon",
       raw_layer({horizon}, p, d), 200, 120,
       {0, 0, 64, 64}},
  };
  for (const Case& c : cases) {
    PartCache cache;
    const PartMessage m = develop_screen_part(cache, c.raw, *p.raw, Space::Srgb, c.width, c.height, 1.0f, c.region);
    EXPECT_TRUE(m.nothing()) << c.what;
  }
}

TEST(ScreenPart, AViewOfOnlyTheAreaOutsideTheTurnedPhotoIsABlankPart) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(200, 120);
  // Shifted far right: the left of the layer shows no photo at all.
  const RawLayer raw = raw_layer({GeomOp::shift(150, 0)}, p, devtest::plain());
  PartCache cache;
  const PartMessage m = develop_screen_part(cache, raw, *p.raw, Space::Srgb, 200, 120, 1.0f, {0, 0, 96, 64});
  ASSERT_TRUE(m.part);
  ASSERT_EQ(m.part->view.width, 96u);
  const std::vector<float> f = gputest::read_float_texture(*ctx, *m.part->view.top);
  EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace
