// Reduced images for tools: area- and opacity-weighted footprints.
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

}  // namespace
