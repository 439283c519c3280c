// Motion blur of a layer moves the colours and the alpha of every pixel together, in blocks of sheared lines, at
// every instruction-set level: each pixel must be exactly what the whole-plane computation makes channel by
// channel (premultiplied by the alpha when translucent, divided by the moved alpha), on layers of odd sizes that
// span tile edges, with 16-bit extremes, in directions either side of the switch to columns and lengths from one
// sample to far beyond the layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/numeric.h"
#include "filters/blur_kernels.h"
#include "filters/filter_kernels_impl.h"
#include "filters/filters.h"
#include "filters/whole_plane_kernels.h"
#include "raster/raster.h"

namespace {

using filter_impl::BlurIsa;

// Full black and full white in stripes and checks, with a smooth ramp and a few values one step from the ends.
uint16_t extreme(uint64_t x, uint64_t y, uint64_t c) {
  switch ((x / 3 + y / 5 + c) % 5) {
    case 0: return 0;
    case 1: return 65535;
    case 2: return ((x + y) & 1) ? 65535 : 0;
    case 3: return (x * 7 + y * 3 + c) % 2 ? 1 : 65534;
    default: return uint16_t((x * 977 + y * 331 + c * 12345) % 65536);
  }
}

RasterRgba16 layer(uint64_t w, uint64_t h, bool translucent) {
  return from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    uint16_t a = 65535;
    // Fully transparent columns, nearly opaque and faint pixels.
    if (translucent) a = x % 11 == 0 ? 0 : (y % 7 == 0 ? 1 : uint16_t(65535 - (x * 13 + y) % 3));
    return Rgba16{extreme(x, y, 0), extreme(x, y, 1), extreme(x, y, 2), a};
  });
}

// The layer blurred with one level's inner loops.
std::vector<Rgba16> blurred(const RasterRgba16& in, float angle, float distance, BlurIsa isa) {
  RasterRgba16 out = in;
  std::vector<const Rgba16*> src(in.tiles.size());
  std::vector<Rgba16*> dst(out.tiles.size());
  for (size_t t = 0; t < src.size(); ++t) {
    src[t] = in.tiles[t].data();
    dst[t] = out.tiles[t].make_mut();
  }
  filter_impl::motion_pixels(src.data(), dst.data(), size_t(in.tiles_x), size_t(in.width), size_t(in.height),
                             any_translucent_pixel(in), angle, distance, isa);
  return out.to_vec();
}

// The same, channel by channel through whole planes.
std::vector<Rgba16> expected(const RasterRgba16& in, float angle, float distance) {
  const size_t w = size_t(in.width), h = size_t(in.height), n = w * h;
  const bool translucent = any_translucent_pixel(in);
  std::vector<float> a(n), p(n);
  plane_from_alpha(in, a);
  whole_plane::motion(a, w, h, angle, distance);
  std::vector<Rgba16> out(n);
  for (int c = 0; c < 3; ++c) {
    if (translucent)
      plane_from_channel_premultiplied(in, c, p);
    else
      plane_from_channel(in, c, p);
    whole_plane::motion(p, w, h, angle, distance);
    if (translucent) unpremultiply_plane(p, a);
    for (size_t i = 0; i < n; ++i) (c == 0 ? out[i].r : c == 1 ? out[i].g : out[i].b) = quantize16(p[i]);
  }
  for (size_t i = 0; i < n; ++i) out[i].a = translucent ? quantize16(a[i]) : 65535;
  return out;
}

TEST(MotionLayers, EveryLevelEqualsTheWholePlaneComputation) {
  struct Size {
    uint64_t w, h;
  };
  // Several tiles with partial edge tiles, strips narrower and shorter than a block of sheared lines, one pixel.
  const Size sizes[] = {{517, 263}, {300, 5}, {5, 300}, {1, 1}};
  const float angles[] = {0.0f, 30.0f, 45.0f, 75.0f, 90.0f, 180.0f, -30.0f};
  // One sample, two, the common length, longer than the layer (kept behind the sums), longer than any kept run
  // (made again), and so long that each window is found from its ends.
  const float lengths[] = {1.0f, 2.0f, 25.0f, 3000.0f, 6000.0f, 3e6f};
  std::vector<BlurIsa> levels = {BlurIsa::Sse2};
  if (filter_impl::blur_isa_supported(BlurIsa::Avx2)) levels.push_back(BlurIsa::Avx2);
  for (const Size s : sizes)
    for (bool translucent : {false, true}) {
      const RasterRgba16 in = layer(s.w, s.h, translucent);
      for (float angle : angles)
        for (float d : lengths) {
          const std::vector<Rgba16> want = expected(in, angle, d);
          for (BlurIsa isa : levels) {
            const std::vector<Rgba16> got = blurred(in, angle, d, isa);
            for (size_t i = 0; i < want.size(); ++i)
              ASSERT_EQ(got[i].pack(), want[i].pack())
                  << s.w << "x" << s.h << (translucent ? " translucent" : " opaque") << " angle " << angle
                  << " length " << d << " level " << int(isa) << " pixel " << i % s.w << "," << i / s.w;
          }
        }
    }
}

// The filter's own entry point takes the same path and keeps the samples outside the image in the edge tiles.
TEST(MotionLayers, FilterKeepsEdgeTileMarginsAndMatches) {
  const RasterRgba16 in = layer(300, 270, true);
  const RasterRgba16 out = apply_filter_full_resolution(Filter(Filter::Motion{-30.0f, 25.0f}), in);
  const std::vector<Rgba16> got = out.to_vec(), want = expected(in, -30.0f, 25.0f);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i].pack(), want[i].pack()) << i;
  // Tile (1, 1) holds pixels 256.. of both directions; past the image its samples stay those of the source.
  const size_t t = size_t(in.tiles_x) + 1;
  const Rgba16* a = in.tiles[t].data();
  const Rgba16* b = out.tiles[t].data();
  for (size_t y = 0; y < TILE_SIDE; ++y)
    for (size_t x = 0; x < TILE_SIDE; ++x)
      if (256 + x >= 300 || 256 + y >= 270) {
        ASSERT_EQ(a[y * TILE_SIDE + x].pack(), b[y * TILE_SIDE + x].pack());
      }
}

}  // namespace
