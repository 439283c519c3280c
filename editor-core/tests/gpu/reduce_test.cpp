// Reduced images for tools: area- and opacity-weighted footprints.
#include <algorithm>
#include <cmath>

#include "gpu/reduce.h"
#include "gpu_test_util.h"

namespace {

gpu::GpuTexture texture_of(const gpu::GpuContext& ctx, uint32_t w, uint32_t h, const std::vector<float>& rgba) {
  return gputest::make_float_texture(ctx, w, h, gpu::TextureFormat::Rgba32Float, rgba);
}

gpu::Result<RasterRgbaF32> reduce(const gpu::ContextRef& ctx, uint64_t w, uint64_t h, const gpu::GpuTexture& t) {
  gpu::ErrorScopes scopes(*ctx);
  auto r = gpu::reduce_for_tools(ctx, w, h, t);
  EXPECT_FALSE(scopes.pop_and_log());
  return r;
}

TEST(GpuReduce, FootprintsAreAreaAndOpacityWeighted) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // 30 x 30 opaque, each texel's red its column, green its row: 3 x 3 blocks average to the block's centre.
  std::vector<float> px;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) px.insert(px.end(), {float(x), float(y), 0.5f, 1.0f});
  gpu::GpuTexture t = texture_of(*ctx, 30, 30, px);
  auto r = reduce(ctx, 10, 10, t);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->pixel_at(0, 0).r, 1.0f, 1e-5);
  EXPECT_NEAR(r->pixel_at(4, 7).r, 13.0f, 1e-4);
  EXPECT_NEAR(r->pixel_at(4, 7).g, 22.0f, 1e-4);
  EXPECT_NEAR(r->pixel_at(9, 9).a, 1.0f, 1e-6);
  // 30 -> 9: footprints of 10/3: column 0 takes columns 0, 1, 2 whole and a third of 3.
  auto t9 = reduce(ctx, 9, 9, t);
  ASSERT_TRUE(t9);
  EXPECT_NEAR(t9->pixel_at(0, 0).r, (0 + 1 + 2 + 3.0f / 3) / (10.0f / 3), 1e-4);
  EXPECT_NEAR(t9->pixel_at(1, 0).r, (3 * 2.0f / 3 + 4 + 5 + 6 * 2.0f / 3) / (10.0f / 3), 1e-4);
  EXPECT_NEAR(t9->pixel_at(8, 8).a, 1.0f, 1e-5);

  // Half-transparent red beside opaque blue: 1 : 2 towards blue, opacity 0.75; alpha clamped; a transparent
  // footprint is (0, 0, 0, 0); at the same size, transparent colours become 0.
  gpu::GpuTexture rb = texture_of(*ctx, 4, 1, {1, 0, 0, 0.5f, 0, 0, 1, 1, 0.3f, 0.6f, 0.9f, 0, 0.2f, 0.2f, 0.2f, 3});
  auto two = reduce(ctx, 2, 1, rb);
  ASSERT_TRUE(two);
  EXPECT_NEAR(two->pixel_at(0, 0).r, 1.0f / 3, 1e-6);
  EXPECT_NEAR(two->pixel_at(0, 0).b, 2.0f / 3, 1e-6);
  EXPECT_NEAR(two->pixel_at(0, 0).a, 0.75f, 1e-6);
  EXPECT_NEAR(two->pixel_at(1, 0).r, 0.2f, 1e-6);
  EXPECT_NEAR(two->pixel_at(1, 0).a, 0.5f, 1e-6);
  auto same = reduce(ctx, 4, 1, rb);
  ASSERT_TRUE(same);
  EXPECT_TRUE((same->pixel_at(2, 0) == RgbaF32{0, 0, 0, 0}));
  EXPECT_TRUE((same->pixel_at(3, 0) == RgbaF32{0.2f, 0.2f, 0.2f, 1.0f}));
  // A size above the source's is refused.
  EXPECT_FALSE(gpu::reduce_for_tools(ctx, 5, 1, rb));
}

// The kernel's arithmetic on the CPU, in the same order, for comparison with the whole GPU path.
RgbaF32 reference_pixel(const std::vector<float>& px, uint32_t sw, uint32_t sh, float sx, float sy, uint32_t gx,
                        uint32_t gy) {
  const float ax = float(gx) * sx, ay = float(gy) * sy;
  const float bx = std::min(ax + sx, float(sw)), by = std::min(ay + sy, float(sh));
  const int x0 = int(std::floor(ax)), y0 = int(std::floor(ay));
  const int x1 = int(std::ceil(bx)) - 1, y1 = int(std::ceil(by)) - 1;
  float acc[4] = {0, 0, 0, 0};
  for (int y = y0; y <= y1; ++y) {
    const float wy = std::min(by, float(y + 1)) - std::max(ay, float(y));
    float row[4] = {0, 0, 0, 0};
    for (int x = x0; x <= x1; ++x) {
      const float wx = std::min(bx, float(x + 1)) - std::max(ax, float(x));
      const float* p = &px[(size_t(y) * sw + size_t(x)) * 4];
      const float al = std::clamp(p[3], 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c) row[c] += p[c] * al * wx;
      row[3] += al * wx;
    }
    for (int c = 0; c < 4; ++c) acc[c] += row[c] * wy;
  }
  if (acc[3] <= 0) return {0, 0, 0, acc[3] / (sx * sy)};
  return {acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], acc[3] / (sx * sy)};
}

TEST(GpuReduce, OutputOverSeveralTilesMatchesTheFootprintMeansEverywhere) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // 601 x 530 of varied colours and opacities (some transparent, some above 1) reduced to 300 x 263: the output
  // spans 2 x 2 tiles, its rows are not a multiple of the read-back's row alignment, and footprints are fractional.
  const uint32_t sw = 601, sh = 530, ow = 300, oh = 263;
  std::vector<float> px(size_t(sw) * sh * 4);
  uint32_t s = 12345;
  for (float& v : px) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    v = float(s % 1201) / 1000.0f - 0.1f;
  }
  gpu::GpuTexture t = texture_of(*ctx, sw, sh, px);
  auto r = reduce(ctx, ow, oh, t);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->width, ow);
  ASSERT_EQ(r->height, oh);
  const float sx = float(double(sw) / ow), sy = float(double(sh) / oh);
  int bad = 0;
  for (uint32_t y = 0; y < oh && bad < 5; ++y)
    for (uint32_t x = 0; x < ow && bad < 5; ++x) {
      const RgbaF32 want = reference_pixel(px, sw, sh, sx, sy, x, y), got = r->pixel_at(x, y);
      const float e[4] = {got.r - want.r, got.g - want.g, got.b - want.b, got.a - want.a};
      const float scale = std::max({1.0f, std::fabs(want.r), std::fabs(want.g), std::fabs(want.b)});
      for (float d : e)
        if (!(std::fabs(d) <= 1e-5f * scale)) {
          ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got.r << " " << got.g << " " << got.b << " " << got.a
                        << " against " << want.r << " " << want.g << " " << want.b << " " << want.a;
          ++bad;
          break;
        }
    }
  // Texels of the edge tiles beyond the output are transparent.
  const RgbaF32* edge = r->tiles[r->tiles.size() - 1].data();
  const uint32_t last_row = oh - 1 - 256, last_col = ow - 1 - 256;  // the last output pixel, in the tile
  EXPECT_TRUE((edge[last_row * 256 + last_col] == r->pixel_at(ow - 1, oh - 1)));
  EXPECT_TRUE((edge[last_row * 256 + last_col + 1] == RgbaF32{0, 0, 0, 0}));
  EXPECT_TRUE((edge[(last_row + 1) * 256] == RgbaF32{0, 0, 0, 0}));
  EXPECT_TRUE((edge[255 * 256 + 255] == RgbaF32{0, 0, 0, 0}));
}

}  // namespace
