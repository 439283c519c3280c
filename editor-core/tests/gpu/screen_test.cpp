// The screen frame: area means, smooth and square pixels, premultiplied 8-bit sRGB with its dither, clipping
// maps, channels and planes in gray, the gamut warning of a wide space, uploads of only what changed, refusals.
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "composite/screen.h"
#include "gpu/dispatch.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

using gpu::screen::Screen;

struct Frame {
  uint64_t w = 0, h = 0;
  std::vector<uint8_t> px;
  std::array<int, 4> at(uint64_t x, uint64_t y) const {
    if (x >= w || y >= h || px.size() < w * h * 4) return {-1, -1, -1, -1};
    const uint8_t* p = &px[(y * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Frame read_frame(const gpu::GpuContext& ctx, const gpu::GpuTexture& t) {
  Frame f;
  f.w = t.width;
  f.h = t.height;
  gpu::Buffer b = ctx.device->create_buffer(f.w * f.h * 4, gpu::BufferUsage::Readback);
  gpu::Encoder enc(ctx.device);
  enc.copy_image_to_buffer(t.texture, 0, 0, uint32_t(f.w), uint32_t(f.h), b, 0, uint32_t(f.w));
  ctx.submit(enc.finish());
  f.px.resize(f.w * f.h * 4);
  if (gpu::map_read_wait(ctx, b)) {
    std::memcpy(f.px.data(), b->host, f.px.size());
    ctx.device->unmap(b);
  }
  return f;
}

// A float raster whose pixel (x, y) is given by f.
template <class F>
RasterRgbaF32 image(uint64_t w, uint64_t h, F&& f) {
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(w, h, RgbaF32{});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) r.pixel_mut(x, y) = f(x, y);
  return r;
}

Frame show(const gpu::ContextRef& ctx, Screen& screen, const RasterRgbaF32& r, uint64_t w, uint64_t h,
           gpu::screen::ViewGeometry g, gpu::screen::ShowOptions o = {}, uint64_t id = 1) {
  gpu::Status st = gpu::screen::show_view(ctx, screen, gpu::screen::FloatTiles{&r, id}, w, h, g, o);
  if (!st.ok()) {
    std::string lines;
    for (const std::string& l : gputest::LogCapture::get().snapshot()) lines += l + "\n";
    ADD_FAILURE() << gpu::to_string(st.error()) << "\n" << lines;
  }
  return st ? read_frame(*ctx, *screen.output) : Frame{};
}

using Px = std::array<int, 4>;

TEST(Screen, SamplingByZoomAndPremultipliedEightBits) {
  GPU_CONTEXT_OR_SKIP(ctx);
  Screen screen;
  // Values on whole 8-bit steps come out exactly whatever the dither.
  const RasterRgbaF32 steps = image(8, 4, [](uint64_t x, uint64_t y) {
    const float v = float(x * 10 + y * 40) / 255.0f;
    return RgbaF32{v, v, v, 1.0f};
  });
  {  // 100 %: the pixel itself; beyond the image: transparent.
    const Frame f = show(ctx, screen, steps, 10, 4, {0.0, 0.0, 1.0});
    EXPECT_EQ(f.at(3, 2), (Px{110, 110, 110, 255}));
    EXPECT_EQ(f.at(9, 0), (Px{0, 0, 0, 0}));
  }
  {  // 50 %: the exact mean of 2 x 2 pixels: (0 + 10 + 40 + 50) / 4 = 25.
    const Frame f = show(ctx, screen, steps, 4, 2, {0.0, 0.0, 2.0});
    EXPECT_EQ(f.at(0, 0), (Px{25, 25, 25, 255}));
    EXPECT_EQ(f.at(3, 1), (Px{165, 165, 165, 255}));
  }
  {  // 400 %: squares of 4 x 4 screen pixels.
    const Frame f = show(ctx, screen, steps, 32, 16, {0.0, 0.0, 0.25});
    for (uint64_t x = 4; x < 8; ++x) EXPECT_EQ(f.at(x, 5), (Px{50, 50, 50, 255}));
  }
  {  // 133 %: smooth; screen pixel 2 has its centre at 1.875, between pixels 1 and 2 at 0.375.
    const RasterRgbaF32 ramp = image(4, 1, [](uint64_t x, uint64_t) {
      const float v = x == 2 ? 64.0f / 255.0f : 0.0f;
      return RgbaF32{v, 0.0f, 0.0f, 1.0f};
    });
    const Frame f = show(ctx, screen, ramp, 4, 1, {0.0, 0.0, 0.75});
    EXPECT_EQ(f.at(2, 0), (Px{24, 0, 0, 255}));
  }
  {  // Half transparent: alpha 128, the colour premultiplied in 8 bits.
    const RasterRgbaF32 half = image(2, 2, [](uint64_t, uint64_t) { return RgbaF32{200.0f / 255.0f, 0, 1, 0.5f}; });
    const Frame f = show(ctx, screen, half, 2, 2, {0.0, 0.0, 1.0});
    EXPECT_EQ(f.at(1, 1), (Px{100, 0, 128, 128}));
  }
  {  // The ordered dither keeps the mean of a level between two steps over a 4 x 4 block.
    const RasterRgbaF32 flat = image(4, 4, [](uint64_t, uint64_t) {
      const float v = 100.25f / 255.0f;
      return RgbaF32{v, v, v, 1.0f};
    });
    const Frame f = show(ctx, screen, flat, 4, 4, {0.0, 0.0, 1.0});
    int sum = 0;
    for (uint64_t y = 0; y < 4; ++y)
      for (uint64_t x = 0; x < 4; ++x) sum += f.at(x, y)[0];
    EXPECT_EQ(sum, 1604);  // 100.25 x 16
  }
}

TEST(Screen, ClippingMapsChannelsAndTheGamutWarning) {
  GPU_CONTEXT_OR_SKIP(ctx);
  Screen screen;
  const RasterRgbaF32 c = image(3, 1, [](uint64_t x, uint64_t) {
    return x == 0 ? RgbaF32{0.999f, 0.5f, 0.001f, 1.0f} : x == 1 ? RgbaF32{0.0f, 1.0f, 0.0f, 1.0f}
                                                             : RgbaF32{0.2f, 0.6f, 0.4f, 0.5f};
  });
  gpu::screen::ShowOptions whites;
  whites.clip_map = gpu::screen::ClipWhites;
  EXPECT_EQ(show(ctx, screen, c, 3, 1, {0, 0, 1}, whites).at(0, 0), (Px{255, 0, 0, 255}));
  gpu::screen::ShowOptions blacks;
  blacks.clip_map = gpu::screen::ClipBlacks;
  EXPECT_EQ(show(ctx, screen, c, 3, 1, {0, 0, 1}, blacks).at(0, 0), (Px{255, 255, 0, 255}));

  // A saturated ProPhoto green lies outside sRGB: gray with the warning, a fitted green without it.
  gpu::screen::ShowOptions wide;
  wide.space = Space::ProPhoto;
  const Frame fitted = show(ctx, screen, c, 3, 1, {0, 0, 1}, wide);
  EXPECT_NE(fitted.at(1, 0), (Px{128, 128, 128, 255}));
  EXPECT_GT(fitted.at(1, 0)[1], fitted.at(1, 0)[0]);
  EXPECT_GT(fitted.at(1, 0)[1], fitted.at(1, 0)[2]);
  wide.gamut_warning = true;
  const Frame warned = show(ctx, screen, c, 3, 1, {0, 0, 1}, wide);
  EXPECT_EQ(warned.at(1, 0), (Px{128, 128, 128, 255}));
  // An sRGB document never shows the warning.
  gpu::screen::ShowOptions srgb_warn;
  srgb_warn.gamut_warning = true;
  EXPECT_EQ(show(ctx, screen, c, 3, 1, {0, 0, 1}, srgb_warn).at(1, 0), (Px{0, 255, 0, 255}));

  // One channel in gray against white where transparent: 0.6 x 0.5 + 0.5 = 0.8.
  gpu::GpuTexture t = gputest::make_float_texture(
      *ctx, 3, 1, gpu::TextureFormat::Rgba32Float,
      {0.999f, 0.5f, 0.001f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.2f, 0.6f, 0.4f, 0.5f});
  auto shared = std::make_shared<gpu::GpuTexture>(std::move(t));
  ASSERT_TRUE(gpu::screen::show_view(ctx, screen, gpu::screen::GpuChannel{shared, ctx, nullptr, 1}, 3, 1, {0, 0, 1},
                                     wide).ok());
  const Frame ch = read_frame(*ctx, *screen.output);
  EXPECT_EQ(ch.at(2, 0)[3], 255);
  EXPECT_NEAR(ch.at(2, 0)[0], 204, 1);
  EXPECT_EQ(ch.at(2, 0)[0], ch.at(2, 0)[2]);
}

TEST(Screen, UploadsOnlyWhatChangedAndRefusesWhatItCannotShow) {
  GPU_CONTEXT_OR_SKIP(ctx);
  Screen screen;
  RasterU16 plane = RasterU16::new_constant_plane(600, 300, 0);
  for (uint64_t y = 0; y < 300; ++y)
    for (uint64_t x = 0; x < 600; ++x) plane.pixel_mut(x, y) = uint16_t(x * 100);
  gpu::testing::take_upload_log();
  ASSERT_TRUE(gpu::screen::show_view(ctx, screen, gpu::screen::PlaneTiles{&plane}, 600, 300, {0, 0, 1}, {}).ok());
  gpu::testing::UploadLog first = gpu::testing::take_upload_log();
  EXPECT_EQ(first.staging_batches, (std::vector<uint64_t>{6}));
  plane.pixel_mut(300, 10) = 65535;  // tile 1
  ASSERT_TRUE(gpu::screen::show_view(ctx, screen, gpu::screen::PlaneTiles{&plane}, 600, 300, {0, 0, 1}, {}).ok());
  gpu::testing::UploadLog second = gpu::testing::take_upload_log();
  EXPECT_EQ(second.direct_writes, 1u);
  EXPECT_TRUE(second.staging_batches.empty());
  const Frame f = read_frame(*ctx, *screen.output);
  EXPECT_EQ(f.at(300, 10), (Px{255, 255, 255, 255}));
  EXPECT_EQ(f.at(0, 0), (Px{0, 0, 0, 255}));

  // A float raster with an unchanged content id is not sent again.
  const RasterRgbaF32 img = image(300, 300, [](uint64_t, uint64_t) { return RgbaF32{1, 1, 1, 1}; });
  show(ctx, screen, img, 10, 10, {0, 0, 1}, {}, 7);
  gpu::testing::take_upload_log();
  show(ctx, screen, img, 10, 10, {0, 0, 1}, {}, 7);
  const gpu::testing::UploadLog same = gpu::testing::take_upload_log();
  EXPECT_EQ(same.direct_writes, 0u);
  EXPECT_TRUE(same.staging_batches.empty());

  struct Case {
    uint64_t w, h;
    bool direct;
    gpu::GpuDevelopError want;
  };
  const Case cases[] = {{0, 10, false, gpu::GpuDevelopError::TooLarge},
                        {10, 0, false, gpu::GpuDevelopError::TooLarge},
                        {uint64_t(ctx->max_texture_dimension) + 1, 10, false, gpu::GpuDevelopError::TooLarge},
                        {10, 10, true, gpu::GpuDevelopError::Unavailable}};
  for (const Case& c : cases) {
    if (c.direct && ctx->shared) continue;  // a context on the interface's own device may present directly
    gpu::screen::ShowOptions o;
    o.direct = c.direct;
    gpu::Status st = gpu::screen::show_view(ctx, screen, gpu::screen::FloatTiles{&img, 7}, c.w, c.h, {0, 0, 1}, o);
    ASSERT_FALSE(st.ok()) << c.w << " x " << c.h;
    EXPECT_EQ(st.error(), c.want);
  }
  // The retrying entry shows on the shared context.
  EXPECT_TRUE(gpu::screen::show_view_retry(screen, gpu::screen::FloatTiles{&img, 7}, 10, 10, {0, 0, 1}, {}).ok());
}

}  // namespace

namespace {

TEST(Screen, TheFrameIsLeftOutOfTheTextureCounters) {
  GPU_CONTEXT_OR_SKIP(ctx);
  Screen screen;
  const RasterRgbaF32 px = image(8, 4, [](uint64_t, uint64_t) { return RgbaF32{0.5f, 0.5f, 0.5f, 1.0f}; });
  show(ctx, screen, px, 10, 4, {0.0, 0.0, 1.0});
  const uint64_t live = gpu::GPU_BYTES_LIVE.load(), made = gpu::GPU_TEXTURES_MADE.load();
  // Same content, another view size: only the frame is made anew.
  const Frame f = show(ctx, screen, px, 300, 200, {0.0, 0.0, 0.05});
  EXPECT_EQ(f.w, 300u);
  EXPECT_EQ(gpu::GPU_BYTES_LIVE.load(), live);
  EXPECT_EQ(gpu::GPU_TEXTURES_MADE.load(), made);
}

}  // namespace

namespace {

// One run of a presentation kernel on a source texture with the given parameters; the frame's bytes.
Frame run_present(const gpu::ContextRef& ctx, const char* kernel, const gpu::GpuTexture& src,
                  const std::vector<float>& prm, uint64_t w, uint64_t h) {
  gpu::GpuTexture out = gpu::GpuTexture::create(ctx->device, w, h, gpu::TextureFormat::Rgba8Unorm);
  std::vector<gpu::Binding> b = {gpu::Binding::read(src), gpu::Binding::written(out),
                                 gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, prm))};
  if (std::string_view(kernel) == "present" || std::string_view(kernel) == "present_f32") {
    // Tables the converting kernels bind: a decoding ramp and an encoding curve to 8-bit steps (a run without
    // conversion never reads them).
    std::vector<float> dec(65536), enc(65536);
    for (size_t i = 0; i < dec.size(); ++i) {
      dec[i] = float(i) / 65535.0f;
      enc[i] = 255.0f * std::sqrt(float(i) / 65535.0f);
    }
    b.push_back(gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, dec)));
    b.push_back(gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, enc)));
  }
  gpu::KernelBatch batch(ctx, 0);
  gpu::run_kernel(batch, kernel, b, uint32_t((w + 15) / 16), uint32_t((h + 15) / 16));
  batch.submit();
  return read_frame(*ctx, out);
}

// A source of odd size whose texels mix plain values with awkward ones: negative, above one, infinite, NaN,
// the edges of 8-bit rounding and of the 16-bit steps, alpha of zero, partial and above one.
std::vector<float> awkward_texels(uint32_t sw, uint32_t sh) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float odd[] = {0.0f, 1.0f, -0.25f, 1.75f, inf, -inf, nan, 0.5f / 255.0f, 254.5f / 255.0f, 65535.5f / 65536.0f};
  std::vector<float> texels;
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < sw; ++x) {
      const uint32_t i = y * sw + x;
      const bool awkward = i % 7 == 3;
      const float r = awkward ? odd[i % 10] : float((i * 37) % 256) / 255.0f;
      const float g = awkward ? odd[(i + 3) % 10] : float((i * 91 + 7) % 256) / 255.0f;
      const float bl = float((i * 53 + 11) % 1000) / 999.0f;
      const float a = i % 11 == 0 ? 0.0f : i % 13 == 0 ? 1.5f : i % 5 == 0 ? float(i % 17) / 16.0f : 1.0f;
      texels.insert(texels.end(), {r, g, bl, a});
    }
  return texels;
}

struct Look {
  bool colour;
  uint8_t clip_map;
  uint32_t what;  // 0 colour, 1 plane, 2..4 one channel
};
const Look LOOKS[] = {{true, gpu::screen::ClipNone, 0},  {true, gpu::screen::ClipWhites, 0},
                      {true, gpu::screen::ClipBlacks, 0}, {false, gpu::screen::ClipNone, 1},
                      {false, gpu::screen::ClipNone, 2},  {false, gpu::screen::ClipNone, 4}};

// The kernel without the conversion gives the converting kernel's bytes wherever nothing is converted: every
// sampling, offsets over the image's edges, odd sizes, clipping maps, channels and planes, and values out of
// range (negative, above one, infinite, NaN, alpha of zero and above one).
TEST(Screen, TheKernelWithoutConversionMatchesTheConvertingOneBitForBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const uint32_t sw = 29, sh = 17;
  const gpu::GpuTexture src =
      gputest::make_float_texture(*ctx, sw, sh, gpu::TextureFormat::Rgba32Float, awkward_texels(sw, sh));
  struct Case {
    gpu::screen::ViewGeometry g;  // area means from a step of 1 up, smooth above 0.5, squares below
    uint64_t w, h;
  };
  const Case cases[] = {{{0.0, 0.0, 1.0}, 31, 19},     {{-3.0, -2.0, 1.0}, 37, 23},  {{0.5, 0.25, 2.5}, 13, 9},
                        {{-1.3, 2.7, 3.0}, 11, 7},     {{0.0, 0.0, 0.7}, 45, 27},    {{-2.2, -0.4, 0.75}, 41, 25},
                        {{0.0, 0.0, 0.3}, 101, 59},    {{3.1, -1.6, 1.0 / 3.0}, 97, 61}, {{20.0, 10.0, 1.0}, 17, 13}};
  for (const Case& c : cases)
    for (const Look& l : LOOKS) {
      const std::vector<float> prm =
          gpu::screen::present_params(l.colour, Space::Srgb, true, l.clip_map, c.g, sw, sh, l.what);
      ASSERT_EQ(prm[0], 0.0f);
      const Frame want = run_present(ctx, "present", src, prm, c.w, c.h);
      const Frame got = run_present(ctx, "present_srgb", src, prm, c.w, c.h);
      ASSERT_EQ(want.px.size(), c.w * c.h * 4);
      EXPECT_TRUE(got.px == want.px) << "step " << c.g.per_pixel << " at " << c.g.x << ", " << c.g.y << ", map "
                                     << int(l.clip_map) << ", what " << l.what;
    }
}

// The converting kernel that reads a float source as a storage image gives the sampled kernel's bytes: a wide
// space fitted into sRGB with and without the gamut warning, every sampling, offsets over the edges, odd sizes,
// clipping maps, channels, planes and values out of range.
TEST(Screen, TheStorageReadingKernelMatchesTheSampledOneBitForBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const uint32_t sw = 29, sh = 17;
  const gpu::GpuTexture src =
      gputest::make_float_texture(*ctx, sw, sh, gpu::TextureFormat::Rgba32Float, awkward_texels(sw, sh));
  const gpu::screen::ViewGeometry views[] = {{0.0, 0.0, 1.0},   {-3.0, -2.0, 1.0},  {0.5, 0.25, 2.5},
                                             {-1.3, 2.7, 3.0},  {0.0, 0.0, 0.7},    {-2.2, -0.4, 0.75},
                                             {3.1, -1.6, 1.0 / 3.0}, {0.0, 0.0, 1.105}};
  for (const gpu::screen::ViewGeometry& g : views)
    for (const Look& l : LOOKS)
      for (bool warning : {false, true}) {
        // The frame runs past the image's far edges too.
        const uint64_t w = uint64_t(std::ceil(double(sw) / g.per_pixel)) + 3;
        const uint64_t h = uint64_t(std::ceil(double(sh) / g.per_pixel)) + 2;
        const std::vector<float> prm =
            gpu::screen::present_params(l.colour, Space::ProPhoto, warning, l.clip_map, g, sw, sh, l.what);
        ASSERT_EQ(prm[0], l.colour ? 1.0f : 0.0f);
        const Frame want = run_present(ctx, "present", src, prm, w, h);
        const Frame got = run_present(ctx, "present_f32", src, prm, w, h);
        ASSERT_EQ(want.px.size(), w * h * 4);
        EXPECT_TRUE(got.px == want.px) << "step " << g.per_pixel << " at " << g.x << ", " << g.y << ", map "
                                       << int(l.clip_map) << ", what " << l.what << ", warning " << warning;
      }
}

// At a step of 1 from whole offsets the kernel that takes each pixel's texel gives the general kernel's bytes:
// frames inside the source, over each of its edges, larger than it and wholly outside it, in every look. And a
// view shown at a step of 1, from whole offsets or not, is the general kernel's frame: the whole-pixel kernel is
// taken only where it gives the same.
TEST(Screen, TheWholePixelKernelMatchesTheGeneralOneBitForBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const uint32_t sw = 29, sh = 17;
  const std::vector<float> texels = awkward_texels(sw, sh);
  const gpu::GpuTexture src = gputest::make_float_texture(*ctx, sw, sh, gpu::TextureFormat::Rgba32Float, texels);
  struct Case {
    double x, y;
    uint64_t w, h;
  };
  const Case cases[] = {{0, 0, 31, 19}, {-3, -2, 37, 23}, {5, 3, 8, 6},     {20, 10, 17, 13},
                        {28, 16, 3, 3}, {-40, -30, 9, 9}, {-1, 15, 33, 5},  {1, -16, 27, 18}};
  for (const Case& c : cases)
    for (const Look& l : LOOKS) {
      const std::vector<float> prm = gpu::screen::present_params(l.colour, Space::Srgb, false, l.clip_map,
                                                                 {c.x, c.y, 1.0}, sw, sh, l.what);
      const Frame want = run_present(ctx, "present_srgb", src, prm, c.w, c.h);
      const Frame got = run_present(ctx, "present_px", src, prm, c.w, c.h);
      ASSERT_EQ(want.px.size(), c.w * c.h * 4);
      EXPECT_TRUE(got.px == want.px) << "at " << c.x << ", " << c.y << ", map " << int(l.clip_map) << ", what "
                                     << l.what;
    }
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(sw, sh, RgbaF32{});
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < sw; ++x) {
      const float* t = &texels[(size_t(y) * sw + x) * 4];
      r.pixel_mut(x, y) = RgbaF32{t[0], t[1], t[2], t[3]};
    }
  const gpu::screen::ViewGeometry views[] = {{-3.0, 2.0, 1.0}, {-2.5, 1.0, 1.0}, {4.0, -0.25, 1.0},
                                             {0.999, 0.0, 1.0}, {7.0, 3.0, 1.0 + 1e-12}};
  Screen screen;
  for (const gpu::screen::ViewGeometry& g : views) {
    const Frame shown = show(ctx, screen, r, 31, 19, g);
    const std::vector<float> prm =
        gpu::screen::present_params(true, Space::Srgb, false, gpu::screen::ClipNone, g, sw, sh, 0);
    const Frame want = run_present(ctx, "present_srgb", src, prm, 31, 19);
    EXPECT_TRUE(shown.px == want.px) << "shown at " << g.x << ", " << g.y << " step " << g.per_pixel;
  }
}

// The dither is the 4 x 4 ordered matrix, repeated: of the sixteen levels 100 + j / 16 (j = 0..15), a pixel
// whose threshold is step m of the matrix rounds exactly m of them up.
TEST(Screen, TheDitherIsTheFourByFourOrderedMatrix) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Screen screen;
  std::vector<int> ups(8 * 8, 0);
  for (int j = 0; j < 16; ++j) {
    const float v = (100.0f + float(j) / 16.0f) / 255.0f;
    const RasterRgbaF32 flat = image(8, 8, [&](uint64_t, uint64_t) { return RgbaF32{v, v, v, 1.0f}; });
    const Frame f = show(ctx, screen, flat, 8, 8, {0.0, 0.0, 1.0}, {}, uint64_t(j) + 1);
    for (uint64_t y = 0; y < 8; ++y)
      for (uint64_t x = 0; x < 8; ++x) ups[y * 8 + x] += f.at(x, y)[0] - 100;
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(ups[y * 8 + x], matrix[y % 4][x % 4]) << x << ", " << y;
}

}  // namespace
