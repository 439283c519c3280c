// The frame made on the processors against the kernel's frame of the same pixels, bit for bit: odd sizes, views over the
// image's edges and beyond it, partial and zero alpha, the 16-bit extremes, steps from 1 to nearly 7.
#include <algorithm>
#include <cstring>

#include "composite/screen.h"
#include "composite/screen_cpu.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

// Awkward 16-bit pixels: extremes and steps between them, alpha from 0 through partial to full.
RasterRgba16 awkward_image(uint64_t w, uint64_t h) {
  static const uint16_t values[] = {0, 1, 2, 255, 256, 257, 32767, 32768, 65279, 65534, 65535, 12345};
  static const uint16_t alphas[] = {65535, 65535, 0, 1, 32768, 65534, 65535, 40000};
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      r.pixel_mut(x, y) = Rgba16{values[(x * 7 + y * 3) % 12], values[(x + y * 5) % 12], values[(x * 11 + y) % 12],
                                 alphas[(x * 3 + y * 7) % 8]};
  return r;
}

// The same pixels as the kernel's float source reads them.
RasterRgbaF32 as_float(const RasterRgba16& r) {
  const float norm = 1.0f / 65535.0f;
  RasterRgbaF32 f = RasterRgbaF32::filled_rgba_f32(r.width, r.height, RgbaF32{});
  for (uint64_t y = 0; y < r.height; ++y)
    for (uint64_t x = 0; x < r.width; ++x) {
      const Rgba16& p = r.pixel_at(x, y);
      f.pixel_mut(x, y) = RgbaF32{static_cast<float>(p.r) * norm, static_cast<float>(p.g) * norm,
                                  static_cast<float>(p.b) * norm, static_cast<float>(p.a) * norm};
    }
  return f;
}

std::vector<uint8_t> kernel_frame(const gpu::ContextRef& ctx, const RasterRgbaF32& src, uint64_t w, uint64_t h,
                                  gpu::screen::ViewGeometry g) {
  gpu::screen::Screen screen;
  if (!gpu::screen::show_view(ctx, screen, gpu::screen::FloatTiles{&src, 1}, w, h, g, {}).ok()) return {};
  const gpu::GpuTexture& t = *screen.output;
  gpu::Buffer b = ctx->device->create_buffer(w * h * 4, gpu::BufferUsage::Readback);
  gpu::Encoder enc(ctx->device);
  enc.copy_image_to_buffer(t.texture, 0, 0, uint32_t(w), uint32_t(h), b, 0, uint32_t(w));
  ctx->submit(enc.finish());
  std::vector<uint8_t> px(w * h * 4);
  if (!gpu::map_read_wait(*ctx, b)) return {};
  std::memcpy(px.data(), b->host, px.size());
  ctx->device->unmap(b);
  return px;
}

// The frame made on the processors, with whether it says every pixel came out opaque.
std::vector<uint8_t> cpu_frame(const RasterRgba16& image, uint64_t w, uint64_t h, gpu::screen::ViewGeometry g,
                               bool* opaque = nullptr) {
  std::vector<uint8_t> out(w * h * 4);
  if (!gpu::screen::present_srgb_on_cpu_into(image, w, h, g, out.data(), opaque)) return {};
  return out;
}

TEST(ScreenOnCpu, MatchesTheKernelsFrame) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    uint64_t iw, ih;  // the image
    gpu::screen::ViewGeometry g;
    uint64_t w, h;  // the frame
  };
  // Images of one tile and of several (tile edges at 256), frames inside, over the edges and past them.
  const Case cases[] = {
      {29, 17, {0.0, 0.0, 1.0}, 29, 17},        {29, 17, {-3.0, -2.0, 1.0}, 37, 23},
      {29, 17, {0.5, 0.25, 2.5}, 13, 9},        {29, 17, {-1.3, 2.7, 3.0}, 11, 7},
      {29, 17, {0.0, 0.0, 6.9}, 5, 3},          {29, 17, {20.0, 10.0, 1.0}, 17, 13},
      {600, 301, {0.0, 0.0, 600.0 / 353.0}, 353, 178}, {600, 301, {-7.25, 3.5, 1.37}, 451, 230},
      {600, 301, {255.5, 250.75, 1.0}, 97, 61},
  };
  for (const Case& c : cases) {
    const RasterRgba16 image = awkward_image(c.iw, c.ih);
    const std::vector<uint8_t> want = kernel_frame(ctx, as_float(image), c.w, c.h, c.g);
    ASSERT_EQ(want.size(), c.w * c.h * 4);
    const std::vector<uint8_t> got = cpu_frame(image, c.w, c.h, c.g);
    ASSERT_EQ(got.size(), want.size());
    size_t first_off = got.size();
    for (size_t i = 0; i < got.size() && first_off == got.size(); ++i)
      if (got[i] != want[i]) first_off = i;
    EXPECT_EQ(first_off, got.size()) << c.iw << " x " << c.ih << ", step " << c.g.per_pixel << " at " << c.g.x
                                     << ", " << c.g.y << ": first differing byte " << first_off;
  }
}

// Whether every pixel came out opaque, as the canvas learns it without another pass over the frame.
TEST(ScreenOnCpu, TellsWhetherEveryPixelIsOpaque) {
  RasterRgba16 opaque = awkward_image(300, 270);
  for (uint64_t y = 0; y < opaque.height; ++y)
    for (uint64_t x = 0; x < opaque.width; ++x) opaque.pixel_mut(x, y).a = 65535;
  const RasterRgba16 awkward = awkward_image(300, 270);
  struct Case {
    const char* what;
    const RasterRgba16* image;
    gpu::screen::ViewGeometry g;
    uint64_t w, h;
    bool opaque;
  } const cases[] = {
      {"an opaque image inside", &opaque, {0.0, 0.0, 1.5}, 200, 180, true},
      {"the same past its right edge", &opaque, {0.0, 0.0, 1.5}, 201, 180, false},
      {"above its top", &opaque, {0.0, -2.0, 1.5}, 200, 100, false},
      {"translucent pixels", &awkward, {0.0, 0.0, 1.5}, 200, 180, false},
  };
  for (const Case& c : cases) {
    bool all_opaque = !c.opaque;
    EXPECT_FALSE(cpu_frame(*c.image, c.w, c.h, c.g, &all_opaque).empty()) << c.what;
    EXPECT_EQ(all_opaque, c.opaque) << c.what;
  }
}

// What it does not make, it says so beforehand and leaves the memory untouched.
TEST(ScreenOnCpu, RefusesWhatItDoesNotMake) {
  const RasterRgba16 image = awkward_image(20, 10);
  struct Case {
    const char* what;
    uint64_t w, h;
    gpu::screen::ViewGeometry g;
    bool made;
  } const cases[] = {
      {"zoomed in", 10, 5, {0.0, 0.0, 0.5}, false},
      {"too long a step", 2, 1, {0.0, 0.0, 7.0}, false},
      {"no width", 0, 5, {0.0, 0.0, 2.0}, false},
      {"zoomed out", 10, 5, {0.0, 0.0, 2.0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gpu::screen::presents_on_cpu(image, c.w, c.h, c.g), c.made) << c.what;
    std::vector<uint8_t> out(std::max<uint64_t>(c.w * c.h * 4, 4), 0xA5);
    EXPECT_EQ(gpu::screen::present_srgb_on_cpu_into(image, c.w, c.h, c.g, out.data()), c.made) << c.what;
    if (!c.made) {
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; })) << c.what;
    }
  }
}

}  // namespace
