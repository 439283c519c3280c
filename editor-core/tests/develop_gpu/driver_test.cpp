// The GPU pass driver on small photos: one piece, bands and tiles agreeing inside every piece, the float twin
// against the 16-bit driver, the limits, cancellation, a lost device and caught errors, each step of the settings, and
// texture memory after the caches are released.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "develop/scan_develop.h"
#include "develop_fixtures.h"
#include "develop_gpu/driver.h"
#include "develop_gpu/limits.h"
#include "develop_gpu/pass_sequence.h"
#include "develop_gpu/plan.h"
#include "gpu/done.h"
#include "gpu/gpu_test_util.h"
#include "gpu/gpu_testing.h"
#include "gpu/helper_context.h"
#include "gpu/seam.h"
#include "gpu/transfer.h"
#include "raster/job.h"

namespace {

using develop_gpu::ScopedLimits;
using gpu::GpuDevelopError;

gpu::Result<develop_gpu::DevelopOutput> develop(const devtest::Photo& p, const Develop& d, float scale = 1) {
  return develop_gpu::develop_on_gpu(p.image, *p.raw, ShotInfo{}, d, scale, Space::Srgb);
}

// The largest difference of the colour channels over the frame, in 16-bit steps; alpha must match exactly.
int largest_difference(const RasterRgba16& a, const RasterRgba16& b) {
  int most = 0;
  for (uint64_t y = 0; y < a.height; ++y)
    for (uint64_t x = 0; x < a.width; ++x) {
      const Rgba16 p = a.pixel_at(x, y), q = b.pixel_at(x, y);
      most = std::max({most, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
      if (p.a != q.a) return 65535;
    }
  return most;
}

// One oval in the middle of the frame acting through one local kind.
rawmask::Masks lit_oval(size_t kind, float value) {
  rawmask::Mask m;
  rawmask::Part p;
  p.shape.tag = 1;
  p.shape.radial = {{0.5f, 0.25f}, {0.15f, 0.1f}, 0.3f, 0.5f};
  m.parts = {p};
  m.local.values[kind] = value;
  rawmask::Stroke s;
  s.points = {{0.1f, 0.1f}, {0.4f, 0.2f}};
  s.r = 0.05f;
  s.flow = 0.7f;
  s.density = 1;
  rawmask::Part b;
  b.shape.tag = 2;
  b.shape.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(std::vector<rawmask::Stroke>{s});
  m.parts.push_back(b);
  return {std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{m})};
}

TEST(DevelopDriver, MasksActOnlyWhereTheyCover) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::photo(64, 64, [](uint64_t, uint64_t) { return Rgb{0.1f, 0.1f, 0.1f}; });
  const Develop plain = devtest::plain();
  auto base = develop(p, plain);
  ASSERT_TRUE(base.ok());
  struct Case {
    const char* what;
    size_t kind;
    float value;
  };
  // Exposure reaches the light pass, whites the finish, contrast the tone curve, texture its pass.
  for (const Case& c : {Case{"exposure", 2, 1.0f}, Case{"whites", 6, 60.0f}, Case{"texture", 8, 80.0f}}) {
    Develop d = plain;
    d.masks = lit_oval(c.kind, c.value);
    auto out = develop(p, d);
    ASSERT_TRUE(out.ok()) << c.what;
    if (c.kind != 8) {
      EXPECT_GT(out->raster.pixel_at(32, 16).g, base->raster.pixel_at(32, 16).g + 500) << c.what;
    }
    EXPECT_EQ(out->raster.pixel_at(60, 60), base->raster.pixel_at(60, 60)) << c.what << ": outside the mask";
  }
}

TEST(DevelopDriver, EmptyFrameIsClearWithoutGpuWork) {
  auto p = devtest::photo(0, 5, [](uint64_t, uint64_t) { return Rgb{}; });
  auto out = develop(p, devtest::plain());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->raster.width, 1u);
  EXPECT_EQ(out->raster.height, 5u);
  EXPECT_EQ(out->raster.pixel_at(0, 4).pack(), 0u);
  EXPECT_FALSE(out->gpu_source);
}

TEST(DevelopDriver, GreyStaysNeutralAndTheResultIsKeptOnTheGpu) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::photo(40, 30, [](uint64_t x, uint64_t) { return Rgb{0.02f * x, 0.02f * x, 0.02f * x}; });
  auto out = develop(p, devtest::plain());
  ASSERT_TRUE(out.ok());
  for (uint64_t x = 0; x < 40; ++x) {
    const Rgba16 px = out->raster.pixel_at(x, 10);
    EXPECT_NEAR(px.r, px.g, 2) << x;
    EXPECT_NEAR(px.b, px.g, 2) << x;
    EXPECT_EQ(px.a, 65535);
    if (x > 0) {
      EXPECT_GT(px.g, out->raster.pixel_at(x - 1, 10).g) << "lighter to the right";
    }
  }
  ASSERT_TRUE(out->gpu_source);
  EXPECT_EQ(out->gpu_source->width, 40u);
  EXPECT_EQ(out->gpu_source->context, ctx->generation);
  // The padding of an edge tile is clear after a single development.
  EXPECT_EQ(out->raster.pixel_at(100, 100).pack(), 0u);
}

// Bands and tiles carry margins wide enough that every piece equals the whole frame inside it, to the bit: also
// where the boxes of the tone curve and clarity pass radius 8 and their sums run along the line from the piece's edge.
TEST(DevelopDriver, BandsAndTilesEqualTheWholeFrame) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    const char* what;
    uint64_t w, h;
    develop_gpu::Limits limits;
    float texture;
    bool masks;
    bool detail = false;  // the default noise reduction and sharpening, capture sharpening, fringes and the map
    uint64_t rows = 0;    // bands of about this many rows: the pieces' pixels are set from the frame's margin
  };
  const Case cases[] = {
      {"bands", 320, 240, {20000, std::nullopt}, 0, false},
      {"bands with the detail, fringe and tone map passes", 320, 240, {20000, std::nullopt}, 0, true, true},
      {"bands with texture and masks", 320, 240, {20000, std::nullopt}, 40, true},
      {"tiles", 700, 160, {50000, 640u}, 0, false},
      {"tiles with texture, clarity and masks", 700, 160, {50000, 640u}, 40, true},
      {"tiles with the detail, fringe and tone map passes", 1100, 160, {50000, 1000u}, 0, false, true},
      // Odd sizes: the edge pieces have only the margins the frame leaves them, and pieces of several sizes.
      {"odd-sized bands with the detail passes", 333, 257, {12000, std::nullopt}, 0, false, true},
      {"odd-sized tiles with masks", 701, 163, {30000, 512u + 64u + 140u}, 40, true},
      // A grid of tiles: corner, edge and inner pieces, each of its own padded size.
      {"odd-sized tiles both ways with masks", 1037, 781, {30000, 640u}, 0, true},
      // Frames long enough that the tone curve's and clarity's boxes pass radius 8 and take running sums: a piece
      // starting anywhere must round them as the whole frame does.
      {"tall bands with texture and clarity", 400, 2200, {200000, std::nullopt}, 40, false},
      {"wide bands with texture and clarity", 2400, 400, {300000, std::nullopt}, 40, false},
      {"tall bands with texture, clarity and masks", 400, 2400, {150000, std::nullopt}, 40, true},
      // 147 rows asked, which the plan evens out to six bands of 131.
      {"bands of 147 rows with texture and clarity", 1037, 781, {}, 40, false, false, 147},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The radius of clarity's box, or of the tone curve's without it.
    const double r = std::round(static_cast<double>(std::max(c.w, c.h)) * (c.texture > 0 ? 0.012 : 0.004));
    // Another device takes some boxes past radius 8 by cumulative sums, which still round by where a piece begins.
    if (!ctx->processor_run && r > 8) continue;
    auto p = devtest::scene(c.w, c.h);
    Develop d = c.detail ? Develop{} : devtest::plain();
    if (c.detail) {
      p.raw->blur = Blur{1.2f, 1.6f, 0.004f, true};
      d.noise_luma = 0.4f;
      d.capture = 1.0f;
      d.shadows = 30;
      d.defringe.purple.amount = 5;
    }
    d.texture = c.texture;
    d.clarity = c.texture / 2;
    d.exposure = 0.3f;
    if (c.masks) d.masks = lit_oval(2, 1.0f);
    auto whole = develop(p, d);
    ASSERT_TRUE(whole.ok());
    gputest::LogCapture::get().clear();
    develop_gpu::Limits limits = c.limits;
    if (c.rows) limits.single_frame_pixels = c.w * (c.rows + 2 * develop_gpu::band_margin(d, c.w, c.h, 1, 0));
    auto cut = [&] {
      ScopedLimits lowered(limits);
      return develop(p, d);
    }();
    ASSERT_TRUE(cut.ok());
    EXPECT_FALSE(cut->gpu_source) << "only a single frame keeps its texture";
    // The sliding boxes' running sums are exact, so the pieces are the whole frame to the bit.
    EXPECT_LE(largest_difference(whole->raster, cut->raster), ctx->processor_run ? 0 : 2);
    // Padding of the edge tiles is opaque black after a cut development.
    EXPECT_EQ(cut->raster.pixel_at(c.w, c.h), (Rgba16{0, 0, 0, 65535}));
  }
}

// A frame over the piece bytes develops in pieces within them: its working textures at their busiest stay within
// the bytes, one set of them serves all the pieces of a padded size (four tiles here, of two sizes: those at the
// frame's edges and the inner ones), and they are gone with the frame.
TEST(DevelopDriver, PiecesStayWithinThePieceBytesAndGoWithTheFrame) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(1200, 800);
  p.raw->blur = Blur{1.2f, 1.6f, 0.004f, true};
  Develop d = Develop{};
  d.capture = 1.0f;
  d.exposure = 0.4f;
  gpu::release_cached_resources();
  gpu::trim();
  uint64_t live = gpu::reset_gpu_bytes_peak();
  auto whole = develop(p, d);
  ASSERT_TRUE(whole.ok());
  const uint64_t peak_whole = gpu::GPU_BYTES_PEAK.load() - live;
  gpu::release_cached_resources();
  gpu::trim();
  develop_gpu::Limits l;
  l.piece_bytes = 400000 * develop_gpu::WORKING_BYTES_PER_PIXEL;
  ScopedLimits lowered(l);
  live = gpu::reset_gpu_bytes_peak();
  const uint64_t made = gpu::GPU_BYTES_MADE.load();
  auto cut = develop(p, d);
  ASSERT_TRUE(cut.ok());
  EXPECT_FALSE(cut->gpu_source) << "developed in pieces";
  const uint64_t peak_cut = gpu::GPU_BYTES_PEAK.load() - live;
  EXPECT_LE(peak_cut, l.piece_bytes);
  EXPECT_LT(peak_cut * 2, peak_whole) << "the whole frame's textures at once";
  // One set of working textures for each padded size: made anew for each piece, they would come to about twice this.
  EXPECT_LE(gpu::GPU_BYTES_MADE.load() - made, 2 * l.piece_bytes) << "each piece's textures made anew";
  EXPECT_EQ(gpu::GPU_BYTES_LIVE.load(), live) << "the pieces' textures stay after the frame";
  EXPECT_LE(largest_difference(whole->raster, cut->raster), 2);
}

// A second device refused after the shared one: the pieces then go one at a time.
class SecondDeviceRefused final : public gpu::Seam {
 public:
  std::atomic<int> asked{0};
  bool refuse_device(const gpu::Adapter&) override { return asked.fetch_add(1) >= 1; }
};

// On a processor-run device the pieces go two at a time, the second on a helper device: the same bits as one at
// a time, in bands and in tiles, also when no helper can be opened and with a tone map or a black-and-white map,
// which live on the shared device alone; a stopped job still stops.
TEST(DevelopDriver, PiecesTwoAtATimeEqualOneAtATime) {
  GPU_CONTEXT_OR_SKIP(ctx);
  if (!ctx->processor_run) GTEST_SKIP() << "the helper serves a processor-run device only";
  Develop detail = Develop{};
  detail.noise_luma = 0.4f;
  detail.capture = 1.0f;
  detail.defringe.purple.amount = 5;
  detail.texture = 30;
  detail.masks = lit_oval(2, 1.0f);
  Develop mapped = detail;
  mapped.shadows = 30;
  Develop mono = detail;
  mono.bw = Bw::of_kind(BwKind::Classic);
  struct Case {
    const char* what;
    uint64_t w, h;
    develop_gpu::Limits limits;
    const Develop& d;
    bool helped;
  };
  const Case cases[] = {{"bands", 300, 2000, {30000, std::nullopt}, detail, true},
                        {"tiles", 1100, 240, {50000, 1000u}, detail, true},
                        {"tiles with a tone map", 1100, 240, {50000, 1000u}, mapped, false},
                        {"tiles in black and white", 1100, 240, {50000, 1000u}, mono, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = devtest::scene(c.w, c.h);
    p.raw->blur = Blur{1.2f, 1.6f, 0.004f, true};
    develop_gpu::Limits one = c.limits;
    one.pieces_at_once = 1;
    auto alone = [&] {
      ScopedLimits lowered(one);
      return develop(p, c.d);
    }();
    ASSERT_TRUE(alone.ok());
    develop_gpu::Limits both = c.limits;
    both.pieces_at_once = 2;
    ScopedLimits lowered(both);
    gpu::trim();
    const gpu::ContextRef earlier = gpu::peek_helper_context();
    const uint64_t earlier_done = earlier ? earlier->device->completed() : 0;
    auto two = develop(p, c.d);
    ASSERT_TRUE(two.ok());
    const gpu::ContextRef helper = gpu::peek_helper_context();
    EXPECT_EQ(helper && (helper != earlier || helper->device->completed() > earlier_done), c.helped);
    // What the helper developed with is gone with the frame, not left idle in its pool.
    if (helper) EXPECT_TRUE(helper->texture_pool.empty());
    EXPECT_EQ(largest_difference(alone->raster, two->raster), 0);
    if (&c != &cases[0]) continue;

    auto job = Job::create();
    job->cancel();
    auto stopped = job::run(job, false, [&] { return develop(p, c.d); });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), GpuDevelopError::Cancelled);

    static SecondDeviceRefused& refusing = *new SecondDeviceRefused();
    refusing.asked = 0;
    gpu::install_seam(&refusing);
    auto without = develop(p, c.d);
    gpu::testing::install();
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(largest_difference(alone->raster, without->raster), 0);
  }
}

TEST(DevelopDriver, FloatTwinIsTheSixteenBitOneBeforeRounding) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(200, 120);
  Develop d = devtest::plain();
  d.exposure = 1.5f;  // some channels past white
  for (const develop_gpu::Limits& l : {develop_gpu::Limits{}, develop_gpu::Limits{8000, std::nullopt}}) {
    ScopedLimits lowered(l);
    auto fixed = develop_gpu::develop_on_gpu(p.image, *p.raw, ShotInfo{}, d, 1, Space::Srgb);
    auto twin = develop_gpu::develop_on_gpu_float(p.image, *p.raw, ShotInfo{}, d, 1);
    ASSERT_TRUE(fixed.ok());
    ASSERT_TRUE(twin.ok());
    int off = 0;
    for (uint64_t y = 0; y < 120; ++y)
      for (uint64_t x = 0; x < 200; ++x) {
        const RgbaF32 f = twin->raster.pixel_at(x, y);
        const Rgba16 q = fixed->raster.pixel_at(x, y);
        ASSERT_EQ(f.a, 1.0f);
        off += q.r != gpu::unit_to_u16(f.r) || q.g != gpu::unit_to_u16(f.g) || q.b != gpu::unit_to_u16(f.b);
      }
    EXPECT_EQ(off, 0);
    const RgbaF32 pad = twin->raster.pixel_at(255, 255);
    EXPECT_EQ(pad.a, l.single_frame_pixels < 24000 ? 1.0f : 0.0f) << "opaque padding only after a cut development";
  }
}

TEST(DevelopDriver, FramesTheDeviceCannotHoldAreTooLarge) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(700, 100);
  {
    ScopedLimits lowered({develop_gpu::SINGLE_FRAME_PIXELS, 600u});
    auto out = develop(p, devtest::plain());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), GpuDevelopError::TooLarge) << "a single frame wider than a texture";
  }
  {
    ScopedLimits lowered({10000, 560u});  // the tiles' interior would be under 512
    auto out = develop(p, devtest::plain());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), GpuDevelopError::TooLarge);
  }
}

// Every step of the sequence develops: each setting changes the picture.
TEST(DevelopDriver, EachStepDevelopsAndChangesThePicture) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(64, 48);
  p.raw->blur = Blur{1.2f, 1.6f, 0.004f, true};
  p.raw->noise = Noise{};
  auto plain = develop(p, devtest::plain());
  ASSERT_TRUE(plain.ok());
  struct Case {
    const char* what;
    void (*set)(Develop&);
  };
  const Case cases[] = {
      {"default noise reduction and sharpening", [](Develop& d) { d = Develop{}; }},
      {"luminance noise reduction", [](Develop& d) { d.noise_luma = 0.6f; }},
      {"early noise reduction", [](Develop& d) {
         d.process = 4;
         d.noise_luma = 0.6f;
         d.noise_color = 0.6f;
       }},
      {"capture sharpening", [](Develop& d) { d.capture = 1.0f; }},
      {"highlights and shadows map", [](Develop& d) { d.shadows = 40; }},
      {"highlights", [](Develop& d) { d.highlights = 60; }},
      {"fringe view", [](Develop& d) { d.defringe.view = true; }},
      {"black-and-white print curve", [](Develop& d) { d.bw = Bw::of_kind(BwKind::Classic); }},
      {"dehaze", [](Develop& d) { d.dehaze = 40; }},
      {"adding haze", [](Develop& d) { d.dehaze = -40; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Develop d = devtest::plain();
    c.set(d);
    gputest::LogCapture::get().clear();
    auto out = develop(p, d);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(gputest::LogCapture::get().count("is not built"), 0);
    EXPECT_GT(largest_difference(plain->raster, out->raster), 2);
  }
}

// Default settings clean and sharpen the detail but leave the tones and colours of a smooth frame of one hue where
// they were, away from the frame's edges (where the sharpening sees the ramp end). The frame stays below white:
// near a clipped channel the colour cleaning evens out the colours that clipping has already bent.
TEST(DevelopDriver, DefaultSettingsKeepTheTonesOfASmoothFrame) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::photo(96, 64, [](uint64_t x, uint64_t y) {
    const float t = 0.01f + 0.0015f * static_cast<float>(x) + 0.001f * static_cast<float>(y);
    return Rgb{0.9f * t, 0.6f * t, 0.3f * t};
  });
  auto plain = develop(p, devtest::plain());
  auto defaults = develop(p, Develop{});
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(defaults.ok());
  int most = 0;
  for (uint64_t y = 8; y < 56; ++y)
    for (uint64_t x = 8; x < 88; ++x) {
      const Rgba16 a = plain->raster.pixel_at(x, y), b = defaults->raster.pixel_at(x, y);
      most = std::max({most, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  EXPECT_LE(most, 160) << "within 0.25 % of white";
  EXPECT_NE(largest_difference(plain->raster, defaults->raster), 0) << "the passes ran";
}

TEST(DevelopDriver, CancelledGivesNoPixelsAndLeavesTheCache) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto p = devtest::scene(64, 48);
  auto job = Job::create();
  job->cancel();
  auto out = job::run(job, false, [&] { return develop(p, devtest::plain()); });
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), GpuDevelopError::Cancelled);
  EXPECT_FALSE(develop_gpu::pre_finish_cached());
}

// Loses the device at the next waits (the read back waits for the development), as many as asked. Lavapipe
// goes on running what was submitted, and the GPU layer frees a lost device's resources at once, so the seam
// lets the work finish first, as a device that is really lost would run nothing more.
class LosingSeam final : public gpu::Seam {
 public:
  std::atomic<int> losses{0};
  bool lose_on_wait(const gpu::Device& d) override {
    int n = losses.load();
    while (n > 0)
      if (losses.compare_exchange_weak(n, n - 1)) {
        vkDeviceWaitIdle(d.vk());
        return true;
      }
    return false;
  }
};

TEST(DevelopDriver, LostDeviceIsRetriedOnceOnAFreshOne) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(64, 48);
  // Never destroyed: the GPU layer may ask the seam until the process ends.
  static LosingSeam& seam = *new LosingSeam();
  for (int losses : {1, 2}) {
    gpu::install_seam(&seam);
    ASSERT_TRUE(gpu::context().ok());  // made before the losses are armed
    seam.losses = losses;
    auto out = develop(p, devtest::plain());
    if (losses == 1) {
      ASSERT_TRUE(out.ok()) << "the second attempt runs on a new device";
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error(), GpuDevelopError::Failed);
    }
  }
  gpu::testing::install();
  ASSERT_TRUE(gpu::context().ok());
}

TEST(DevelopDriver, CaughtErrorFailsWithoutRetry) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::testing::install();
  auto fresh = gpu::context();
  ASSERT_TRUE(fresh.ok());
  auto p = devtest::scene(64, 48);
  gputest::LogCapture::get().clear();
  gpu::testing::fail_next_submit(*(*fresh)->device, gpu::ErrorFilter::Validation, "made-up validation error");
  auto out = develop(p, devtest::plain());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), GpuDevelopError::Failed);
  EXPECT_EQ(gputest::LogCapture::get().count("GPU: made-up validation error"), 1);
}

TEST(DevelopDriver, FilmScanWithoutLensChangeStaysOnTheCpu) {
  auto p = devtest::scene(300, 20);
  Develop d = devtest::plain();
  d.scan = true;
  d.vignette = 20;
  auto out = develop(p, d);
  ASSERT_TRUE(out.ok());
  const scan::Frame f{300, 20, {1, 1, 1}, 20, Space::Srgb};
  const auto m = scan::target_matrix(Space::Srgb);
  for (uint64_t x : {0u, 150u, 299u}) {
    const auto c = scan::scan_pixel(p.image.at(7 * 300 + x), x, 7, f, m);
    const Rgba16 px = out->raster.pixel_at(x, 7);
    EXPECT_EQ(px.r, scan::to_u16(c[0]));
    EXPECT_EQ(px.b, scan::to_u16(c[2]));
  }
  EXPECT_EQ(out->raster.pixel_at(300, 20), (Rgba16{0, 0, 0, 65535}));
  EXPECT_FALSE(out->gpu_source);
}

TEST(DevelopDriver, TextureMemoryReturnsOnceCachesAreReleased) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  (void)gpu::dummy_textures_init(*ctx);
  const uint64_t before = gpu::GPU_BYTES_LIVE.load();
  {
    auto p = devtest::scene(96, 64);
    Develop d = devtest::plain();
    d.texture = 20;
    auto out = develop(p, d);
    ASSERT_TRUE(out.ok());
    d.whites = 30;
    ASSERT_TRUE(develop(p, d).ok());
    ScopedLimits lowered({2000, std::nullopt});
    ASSERT_TRUE(develop(p, d).ok());
    // The analyses' caches too: the haze planes, the tone map, the black-and-white model's map, with the noise
    // and sharpening passes and a brush mask.
    Develop all = d;
    all.dehaze = 25;
    all.shadows = 30;
    all.noise_color = 0.3f;
    all.noise_luma = 0.4f;
    all.sharpen = 0.6f;
    all.masks = lit_oval(2, 0.5f);
    all.bw = Bw::of_kind(BwKind::Classic);
    ASSERT_TRUE(develop(p, all).ok());
    all.bw.reset();
    ASSERT_TRUE(develop(p, all).ok());
    EXPECT_GT(gpu::GPU_BYTES_LIVE.load(), before) << "the caches hold textures until released";
  }
  gpu::release_cached_resources();
  gpu::trim();
  EXPECT_EQ(gpu::GPU_BYTES_LIVE.load(), before);
  EXPECT_EQ(gpu::memory_report().pool_idle_bytes, 0u);
}

}  // namespace

namespace {

// Without a device the driver says so, whole frame or bands, and does no work.
TEST(DevelopDriver, NoDeviceIsUnavailable) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::testing::install();
  gpu::testing::set_fake_adapters(std::vector<gpu::testing::FakeAdapter>{});
  gpu::testing::reset_slot();
  const auto p = devtest::scene(64, 48);
  for (uint64_t single : {uint64_t(1) << 40, uint64_t(2000)}) {
    ScopedLimits lowered({single, std::nullopt});
    auto out = develop(p, devtest::plain());
    ASSERT_FALSE(out.ok()) << single;
    EXPECT_EQ(out.error(), GpuDevelopError::Unavailable) << single;
  }
  gpu::testing::set_fake_adapters(std::nullopt);
  gpu::testing::reset_slot();
  ASSERT_TRUE(gpu::context().ok());
}

// Pixels that are not numbers, or are infinite or huge, develop to finite values everywhere with the default
// settings (noise reduction, sharpening, the tone curve's local filter) and with every analysis on.
TEST(DevelopDriver, NonFinitePixelsDevelopToFiniteValues) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const float bad[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f};
  const auto p = devtest::photo(64, 48, [&](uint64_t x, uint64_t y) {
    if (x % 9 == 4 && y % 7 == 3) {
      const float v = bad[(x / 9 + y / 7) % 5];
      return Rgb{v, 0.2f, y % 2 ? v : 0.3f};
    }
    return Rgb{0.1f + 0.005f * float(x), 0.2f, 0.05f + 0.01f * float(y)};
  });
  Develop all = Develop{};
  all.dehaze = 30;
  all.shadows = 40;
  all.texture = 20;
  all.clarity = 20;
  all.noise_luma = 0.5f;
  for (const Develop& d : {Develop{}, all}) {
    auto out = develop_gpu::develop_on_gpu_float(p.image, *p.raw, ShotInfo{}, d, 1.0f);
    ASSERT_TRUE(out.ok());
    size_t not_finite = 0;
    for (uint64_t y = 0; y < 48; ++y)
      for (uint64_t x = 0; x < 64; ++x) {
        const RgbaF32 px = out->raster.pixel_at(x, y);
        not_finite += !std::isfinite(px.r) || !std::isfinite(px.g) || !std::isfinite(px.b);
      }
    EXPECT_EQ(not_finite, 0u) << (d == Develop{} ? "default settings" : "every analysis");
  }
}

}  // namespace
