// The helper context: a second device beside a processor-run shared one, kept while the shared one lives, made
// again for a new shared one, and its idle textures let go with the shared one's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "gpu/done.h"
#include "gpu/gpu_test_util.h"
#include "gpu/gpu_testing.h"
#include "gpu/helper_context.h"

namespace {

// Resident bytes of this process.
uint64_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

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

// The helper works only while a photo develops in pieces; the images its last pieces let go are destroyed by
// polls of its own device, which nothing else polls. Releasing the cached resources (what closing a tab does)
// frees them, so that the memory of a software device, the process's own, goes back. Once the images of a
// 24-megapixel photo's last pieces (gigabytes) stayed after every tab was closed.
TEST(HelperContext, WhatItsLastWorkLetGoIsFreedWithTheCachedResources) {
  GPU_CONTEXT_OR_SKIP(ctx);
  if (!ctx->processor_run) GTEST_SKIP() << "the helper serves a processor-run device only";
  auto helper = gpu::helper_context();
  ASSERT_TRUE(helper.ok());
  const std::shared_ptr<gpu::Device>& device = (*helper)->device;
  gpu::release_cached_resources();
  ASSERT_EQ(device->waiting_for_poll(), 0u);
  constexpr uint64_t SIDE = 2048, BYTES = SIDE * SIDE * 16;  // 64 MiB
  const uint64_t live = gpu::GPU_BYTES_LIVE.load();
  {
    gpu::GpuTexture t = gpu::GpuTexture::create(device, SIDE, SIDE, gpu::TextureFormat::Rgba32Float);
    ASSERT_TRUE(t.valid());
    if (!t.texture->host) GTEST_SKIP() << "the device's images are not process memory";
    for (uint64_t y = 0; y < SIDE; ++y) std::memset(t.texture->host + y * t.texture->row_pitch, 0x3f, SIDE * 16);
    // A piece's work on it went to the device (its first use carries the image's move to its layout), which
    // holds the image until a poll after that work; the piece lets it go meanwhile.
    device->submit(nullptr);
  }
  for (int i = 0; i < 5000 && device->completed() < device->last_submitted(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint64_t held = resident_bytes();
  EXPECT_EQ(gpu::GPU_BYTES_LIVE.load(), live) << "the texture itself is gone";
  ASSERT_GT(device->waiting_for_poll(), 0u) << "its memory waits for a poll of the helper's device";
  gpu::release_cached_resources();
  EXPECT_EQ(device->waiting_for_poll(), 0u);
  EXPECT_GT(held, resident_bytes() + BYTES * 3 / 4) << "the image's memory went back to the system";
}

}  // namespace
