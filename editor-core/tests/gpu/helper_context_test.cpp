// The helper context: a second device beside a processor-run shared one, kept while the shared one lives, made
// again for a new shared one, and its idle textures let go with the shared one's.
#include <gtest/gtest.h>

#include "gpu/done.h"
#include "gpu/gpu_test_util.h"
#include "gpu/gpu_testing.h"
#include "gpu/helper_context.h"

namespace {

TEST(HelperContext, ASecondDeviceBesideTheSharedOneUntilItChanges) {
  GPU_CONTEXT_OR_SKIP(ctx);
  if (!ctx->processor_run) GTEST_SKIP() << "the helper serves a processor-run device only";
  auto first = gpu::helper_context();
  ASSERT_TRUE(first.ok());
  EXPECT_NE((*first)->generation, ctx->generation);
  EXPECT_NE((*first)->device->vk(), ctx->device->vk());
  EXPECT_TRUE((*first)->processor_run);
  auto again = gpu::helper_context();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first) << "one helper while the shared context stays";

  gpu::trim();
  {
    gpu::GpuTexture t = gpu::GpuTexture::create((*first)->device, 64, 64, gpu::TextureFormat::Rgba32Float);
    gpu::shared_texture_pool::put_back(**first, [&] {
      std::vector<gpu::GpuTexture> v;
      v.push_back(std::move(t));
      return v;
    }());
  }
  EXPECT_EQ(gpu::memory_report().pool_idle_bytes, 64u * 64u * 16u) << "the helper's idle textures are counted";
  gpu::trim();
  EXPECT_TRUE((*first)->texture_pool.empty()) << "the helper's idle textures go with the shared context's";

  gpu::install_seam(nullptr);  // a new shared context
  gpu::testing::install();
  auto fresh = gpu::context();
  ASSERT_TRUE(fresh.ok());
  ASSERT_NE((*fresh)->generation, ctx->generation);
  auto next = gpu::helper_context();
  ASSERT_TRUE(next.ok());
  EXPECT_NE(*next, *first) << "a new shared context gets a helper of its own";
  EXPECT_EQ(gpu::peek_helper_context(), *next);
}

}  // namespace
