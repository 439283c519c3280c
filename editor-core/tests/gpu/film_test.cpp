// Film layers on the GPU: what must hold whatever the stock (gray prints as gray, black and white has equal
// channels, transparent or unreached pixels keep the backdrop exactly, no effect at zero opacity), agreement
// with the CPU film for a table of stocks, modes and coverages, the CPU fallback keeping the film, and a
// document cut into parts with the film's margins and alignment joins without seams, grain and blurs included.
#include <cmath>

#include "composite/film_reach.h"
#include "composite/gpu_composite.h"
#include "document/composite_cpu.h"
#include "doc_builder.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

using namespace gputest;

Adjustments film_of(FilmStock stock, float grain, float halation) {
  Adjustments a;
  a.film.stock = stock;
  a.film.grain = grain;
  a.film.halation = halation;
  return a;
}

// A flat layer of one sRGB colour with an alpha.
Layer& flat(DocBuilder& b, float v, float alpha) {
  Layer& l = b.pixels();
  const uint16_t s = uint16_t(std::lround(v * 65535.0f)), a = uint16_t(std::lround(alpha * 65535.0f));
  *l.pixels() = RasterRgba16::filled_rgba16(b.d.width, b.d.height, Rgba16{s, s, s, a});
  return l;
}

RasterRgbaF32 gpu_image(const Document& d) {
  gpu::Result<DocumentComposite> r = gpu::composite_on_gpu(d, 0, d.layers.size());
  EXPECT_TRUE(r.ok()) << (r ? "" : gpu::to_string(r.error()));
  return r ? std::move(r->image) : RasterRgbaF32{};
}

TEST(GpuFilm, GrayPrintsAsGrayAndBlackAndWhiteHasEqualChannels) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // Scene gray (0.18 linear, 0.4614 encoded) is what every negative's print is calibrated to give back.
  const float gray = 0.46135613f;
  for (FilmStock stock : {FilmStock::Portra400, FilmStock::Ektar100, FilmStock::TriX400, FilmStock::HP5Plus}) {
    DocBuilder b(96, 64);
    flat(b, gray, 1.0f);
    b.adjustment(film_of(stock, 0.0f, 0.0f));
    const RasterRgbaF32 img = gpu_image(b.d);
    ASSERT_EQ(img.width, 96u);
    const RgbaF32 p = img.pixel_at(40, 30);
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(std::isfinite(p[c])) << film_stock_name(stock);
      EXPECT_NEAR(p[c], gray, 0.06f) << film_stock_name(stock) << " channel " << c;
    }
    EXPECT_EQ(p[3], 1.0f);
  }
  // A black-and-white film on a colourful image: equal channels everywhere, and not the image itself.
  DocBuilder b(160, 120);
  b.pixels(BlendMode::Normal, 1.0f, true);
  b.adjustment(film_of(FilmStock::TriX400, 1.0f, 1.0f));
  const RasterRgbaF32 img = gpu_image(b.d);
  float moved = 0.0f;
  for (uint64_t y = 0; y < img.height; y += 7)
    for (uint64_t x = 0; x < img.width; x += 5) {
      const RgbaF32 p = img.pixel_at(x, y);
      ASSERT_NEAR(p[0], p[1], 1e-5f) << x << ", " << y;
      ASSERT_NEAR(p[0], p[2], 1e-5f) << x << ", " << y;
      const Rgba16 s = b.d.layers[0].pixels()->pixel_at(x, y);
      moved = std::max(moved, std::fabs(p[0] - float(s.r) / 65535.0f));
    }
  EXPECT_GT(moved, 0.01f);
}

TEST(GpuFilm, WhereTheFilmDoesNotReachTheBackdropStaysExactly) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b(200, 150);
  Layer& base = b.pixels(BlendMode::Normal, 1.0f, true);
  // The left half transparent: the film keeps those pixels as they are.
  for (uint64_t y = 0; y < 150; ++y)
    for (uint64_t x = 0; x < 100; ++x) base.pixels()->pixel_mut(x, y) = Rgba16{};
  Layer& film = b.adjustment(film_of(FilmStock::Portra400, 1.0f, 1.0f), BlendMode::Multiply, 0.8f);
  film.mask = RasterU16::filled(200, 150, uint16_t{65535});
  for (uint64_t y = 0; y < 150; ++y)
    for (uint64_t x = 150; x < 200; ++x) film.mask->pixel_mut(x, y) = 0;  // and the masked-out right quarter
  const RasterRgbaF32 img = gpu_image(b.d);
  const std::optional<DocumentComposite> cpu = document::composite_tiles(b.d, 0, 1);
  ASSERT_TRUE(cpu);
  float inside = 0.0f;
  for (uint64_t y = 0; y < 150; y += 3)
    for (uint64_t x = 0; x < 200; x += 3) {
      const RgbaF32 g = img.pixel_at(x, y), c = cpu->image.pixel_at(x, y);
      if (x < 100 || x >= 150) {
        for (int k = 0; k < 4; ++k) ASSERT_LE(std::fabs(g[k] - c[k]), TOL) << x << ", " << y;
      } else {
        inside = std::max(inside, std::fabs(g[0] - c[0]));
      }
    }
  EXPECT_GT(inside, 0.005f);  // and it does act where it reaches

  // At zero opacity the layer changes nothing.
  b.d.layers[1].opacity = 0.0f;
  EXPECT_LE(compare(gpu_image(b.d), cpu->image).max, TOL);
}

// Where the film is, the CPU and GPU composites agree: every step is float arithmetic on the same values in the
// same order, so what is left is the last bits of the transcendental functions, carried through the film's
// steep curves.
constexpr float FILM_TOL = 2.0f / 65535.0f;

struct FilmCase {
  const char* name;
  FilmStock stock;
  FilmFilter filter = FilmFilter::None;
  float strength = 1.0f, grain = 1.0f, halation = 1.0f;
  BlendMode blend = BlendMode::Normal;
  float opacity = 1.0f;
  bool masked = false;       // a layer mask on the film
  bool clipped = false;      // clipped to the pattern layer under it
  bool in_group = false;     // inside an isolated group with the layer under it
  bool controls = false;     // exposure and a curve toned before the film
  Mode mode = Mode::Rgb;
  Space space = Space::Srgb;
  uint64_t w = 160, h = 120;
};

TEST(GpuFilm, CpuAndGpuFilmsAgree) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const FilmCase cases[] = {
      {"colour negative", FilmStock::Portra400},
      {"slide, multiply, masked", FilmStock::Velvia50, FilmFilter::None, 1.0f, 1.0f, 1.0f, BlendMode::Multiply, 0.6f,
       true},
      {"black and white, yellow filter", FilmStock::TriX400, FilmFilter::Yellow},
      {"half strength, overlay, clipped", FilmStock::Ektar100, FilmFilter::None, 0.5f, 2.0f, 2.0f, BlendMode::Overlay,
       0.8f, false, true},
      {"in a group, toned first", FilmStock::CineStill800T, FilmFilter::None, 1.0f, 1.0f, 2.0f, BlendMode::Normal, 1.0f,
       false, false, true, true},
      {"large blurs on reduced planes", FilmStock::Portra800, FilmFilter::None, 1.0f, 1.0f, 2.0f, BlendMode::Normal,
       1.0f, false, false, false, false, Mode::Rgb, Space::Srgb, 520, 340},
      {"Adobe RGB document", FilmStock::Gold200, FilmFilter::None, 1.0f, 1.0f, 1.0f, BlendMode::Screen, 0.7f, true,
       false, false, false, Mode::Rgb, Space::AdobeRgb},
      {"Lab document", FilmStock::Provia100F, FilmFilter::None, 0.8f, 1.0f, 1.0f, BlendMode::Normal, 1.0f, false, false,
       false, false, Mode::Lab},
      {"Gray document", FilmStock::HP5Plus, FilmFilter::Red, 1.0f, 1.0f, 1.0f, BlendMode::SoftLight, 0.9f, false,
       false, false, false, Mode::Gray},
  };
  for (const FilmCase& c : cases) {
    SCOPED_TRACE(c.name);
    DocBuilder b(c.w, c.h, c.mode, c.space);
    b.pixels(BlendMode::Normal, 1.0f, true);
    // Bright spots for the halation, and a transparent corner.
    for (uint64_t y = c.h / 3; y < c.h / 3 + 12; ++y)
      for (uint64_t x = c.w / 2; x < c.w / 2 + 12; ++x) b.d.layers[0].pixels()->pixel_mut(x, y) = Rgba16{65535, 65535, 64000, 65535};
    b.pixels(BlendMode::Normal, 0.8f);
    Adjustments a = film_of(c.stock, c.grain, c.halation);
    a.film.filter = c.filter;
    a.film.strength = c.strength;
    if (c.controls) {
      a.exposure = 0.4f;
      a.contrast = 25.0f;
      a.curves.curves[0] = Curve::set_points({{0.0f, 0.1f}, {0.5f, 0.6f}, {1.0f, 1.0f}});
    }
    Layer& film = b.adjustment(a, c.blend, c.opacity);
    film.clipped = c.clipped;
    if (c.masked) b.mask_last();
    if (c.in_group) b.group(2, false);
    const std::optional<DocumentComposite> cpu = document::composite_tiles(b.d, 0, b.d.layers.size());
    ASSERT_TRUE(cpu);
    const RasterRgbaF32 gpu = gpu_image(b.d);
    const Diff d = compare(cpu->image, gpu);
    EXPECT_LE(d.max, FILM_TOL) << "at (" << d.x << ", " << d.y << ") channel " << d.c;
    // And the film did something: without it the composite is another.
    Document plain = b.d.clone();
    plain.layers[2].visible = false;
    const std::optional<DocumentComposite> without = document::composite_tiles(plain, 0, plain.layers.size());
    ASSERT_TRUE(without);
    EXPECT_GT(compare(cpu->image, without->image).max, 0.01f);
  }
}

TEST(GpuFilm, TheCpuStandInKeepsTheFilm) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b(120, 90);
  b.pixels(BlendMode::Normal, 1.0f, true);
  b.adjustment(film_of(FilmStock::Portra400, 1.0f, 1.0f), BlendMode::Normal, 0.9f);
  const RasterRgbaF32 on_gpu = gpu_image(b.d);
  ctx.reset();
  gpu::testing::set_fake_adapters(std::vector<gpu::testing::FakeAdapter>{});
  gpu::testing::reset_slot();
  std::optional<DocumentComposite> fallback = gpu::composite_or_cpu(b.d, 0, 2);
  gpu::testing::set_fake_adapters(std::nullopt);
  gpu::testing::reset_slot();
  ASSERT_TRUE(fallback);
  const Diff d = compare(fallback->image, on_gpu);
  EXPECT_LE(d.max, FILM_TOL) << "at (" << d.x << ", " << d.y << ") channel " << d.c;
  const std::optional<DocumentComposite> without = document::composite_tiles(b.d, 0, 1);
  ASSERT_TRUE(without);
  EXPECT_GT(compare(fallback->image, without->image).max, 0.01f);
}

// Forces the device's texture limit for one scope.
struct ForcedLimit {
  gpu::ContextRef ctx;
  uint32_t old;
  ForcedLimit(gpu::ContextRef c, uint32_t limit) : ctx(std::move(c)), old(ctx->max_texture_dimension) {
    ctx->max_texture_dimension = limit;
  }
  ~ForcedLimit() { ctx->max_texture_dimension = old; }
};

TEST(GpuFilm, PartsWithTheFilmsMarginsJoinWithoutSeams) {
  GPU_CONTEXT_OR_SKIP(ctx);
  DocBuilder b(900, 620);
  b.pixels(BlendMode::Normal, 1.0f, true);
  // Bright spots for the halation to spread from.
  for (uint64_t y = 280; y < 320; ++y)
    for (uint64_t x = 500; x < 540; ++x) b.d.layers[0].pixels()->pixel_mut(x, y) = Rgba16{65535, 65535, 65000, 65535};
  b.adjustment(film_of(FilmStock::CineStill800T, 1.5f, 2.0f), BlendMode::Normal, 0.9f);
  b.pixels(BlendMode::Screen, 0.4f);
  b.adjustment(film_of(FilmStock::Velvia50, 1.0f, 1.0f), BlendMode::Overlay, 0.5f);

  const std::vector<gpu::FilmReach> reaches = gpu::film_reaches(b.d, 0, b.d.layers.size(), 900, 620);
  ASSERT_EQ(reaches.size(), 2u);
  uint64_t margin = 0, align = 256;
  for (const gpu::FilmReach& r : reaches) {
    margin += r.margin(900, 620);
    align = std::max(align, r.step(900, 620));
  }
  ASSERT_GT(margin, 2u);
  ASSERT_LT(margin, 380u);

  const RasterRgbaF32 whole = gpu_image(b.d);
  ASSERT_EQ(whole.width, 900u);
  // The limit leaves parts of 256 pixels with the margins and the alignment around them.
  ForcedLimit limit(ctx, uint32_t(256 + align + 2 * margin + 255) / 256 * 256);
  const RasterRgbaF32 parts = gpu_image(b.d);
  const Diff d = compare(whole, parts);
  EXPECT_LE(d.max, 2e-5f) << "at (" << d.x << ", " << d.y << ") channel " << d.c;
}

}  // namespace
