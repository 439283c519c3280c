// Texture accounting, the release operations, kernel dispatch, parameter buffers and texture pools.
#include <thread>

#include "gpu/done.h"
#include "gpu/kernels.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;

TEST(GpuTextures, CountersFollowCreationAndRelease) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const uint64_t live = gpu::GPU_BYTES_LIVE, made = gpu::GPU_TEXTURES_MADE, bytes = gpu::GPU_BYTES_MADE;
  {
    GpuTexture t = GpuTexture::create(ctx->device, 100, 100, TextureFormat::Rgba32Float);
    EXPECT_TRUE(t.valid());
    EXPECT_EQ(gpu::GPU_BYTES_LIVE - live, 160000u);
    EXPECT_EQ(gpu::GPU_BYTES_MADE - bytes, 160000u);
    EXPECT_EQ(gpu::GPU_TEXTURES_MADE - made, 1u);
    GpuTexture moved = std::move(t);  // a move is not a second texture
    EXPECT_EQ(gpu::GPU_BYTES_LIVE - live, 160000u);
  }
  EXPECT_EQ(gpu::GPU_BYTES_LIVE.load(), live);
  EXPECT_EQ(gpu::GPU_BYTES_MADE - bytes, 160000u);
  EXPECT_EQ(gpu::GPU_TEXTURES_MADE - made, 1u);

  // Shared: the last release subtracts.
  auto shared = std::make_shared<GpuTexture>(GpuTexture::create(ctx->device, 10, 10, TextureFormat::R16Unorm));
  auto other = shared;
  EXPECT_EQ(gpu::GPU_BYTES_LIVE - live, 200u);
  gpu::gpu_texture_release(other);
  EXPECT_EQ(gpu::GPU_BYTES_LIVE - live, 200u);
  gpu::gpu_texture_release(shared);
  EXPECT_EQ(gpu::GPU_BYTES_LIVE.load(), live);

  // A texture over the device's limit is a validation error and is counted all the same.
  {
    gpu::ErrorScope scope(*ctx, gpu::ErrorFilter::Validation);
    GpuTexture big = GpuTexture::create(ctx->device, ctx->max_texture_dimension + 1, 1, TextureFormat::R32Float);
    EXPECT_FALSE(big.valid());
    EXPECT_TRUE(scope.pop().has_value());
    EXPECT_EQ(gpu::GPU_BYTES_LIVE - live, (ctx->max_texture_dimension + 1) * 4u);
  }
  EXPECT_EQ(gpu::GPU_BYTES_LIVE.load(), live);
}

TEST(GpuTextures, OnlyFloatFormatsBindAsStorage) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    TextureFormat f;
    bool storage;
  };
  for (Case c : {Case{TextureFormat::R16Unorm, false}, Case{TextureFormat::Rgba16Unorm, false},
                 Case{TextureFormat::R32Float, true}, Case{TextureFormat::Rg32Float, true},
                 Case{TextureFormat::Rgba32Float, true}})
    EXPECT_EQ(gpu::format_has_storage(c.f), c.storage) << gpu::format_name(c.f);
  // Binding a 16-bit texture where a kernel writes is caught by the validation scope; nothing is recorded.
  GpuTexture src = GpuTexture::create(ctx->device, 8, 8, TextureFormat::Rgba32Float);
  GpuTexture dst = GpuTexture::create(ctx->device, 8, 8, TextureFormat::Rgba16Unorm);
  gpu::ErrorScope scope(*ctx, gpu::ErrorFilter::Validation);
  gpu::KernelBatch batch(ctx, 0);
  gpu::run_kernel(batch, "box4_2d",
                  {gpu::Binding::read(src), gpu::Binding::written(dst),
                   gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, std::vector<float>{8, 8, 1}))},
                  1, 1);
  auto err = scope.pop();
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->find("Rgba16Unorm"), std::string::npos);
  // So is a binding list that does not fit the kernel.
  gpu::ErrorScope scope2(*ctx, gpu::ErrorFilter::Validation);
  gpu::run_kernel(batch, "box4_2d", {gpu::Binding::read(src)}, 1, 1);
  EXPECT_TRUE(scope2.pop().has_value());
}

TEST(GpuMemory, ReportTrimAndReleaseEmptyTheCaches) {
  GPU_CONTEXT_OR_SKIP(ctx);
  std::vector<GpuTexture> three;
  for (int i = 0; i < 3; ++i) three.push_back(GpuTexture::create(ctx->device, 100, 100, TextureFormat::R32Float));
  gpu::shared_texture_pool::put_back(*ctx, std::move(three));
  auto rep = gpu::memory_report();
  EXPECT_EQ(rep.pool_idle_bytes, 120000u);
  EXPECT_GE(rep.live_bytes, 120000u);

  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(gpu::CachedGpuImages::Count); ++i)
    gpu::register_cached_gpu_images(static_cast<gpu::CachedGpuImages>(i), [&order, i] { order.push_back(i); });
  ctx->texture_pool_budget = 1000000000;
  ctx->reserved_textures.push_back({4, 4, TextureFormat::R32Float});
  const uint64_t live_before = gpu::GPU_BYTES_LIVE;
  gpu::trim();
  EXPECT_EQ(gpu::memory_report().pool_idle_bytes, 0u);
  EXPECT_EQ(live_before - gpu::GPU_BYTES_LIVE, 120000u);
  EXPECT_EQ(ctx->texture_pool_budget.load(), 671088640u);
  EXPECT_TRUE(ctx->reserved_textures.empty());
  EXPECT_EQ(order, (std::vector<int>{0, 1}));

  order.clear();
  auto kept = std::make_shared<GpuTexture>(GpuTexture::create(ctx->device, 10, 10, TextureFormat::R32Float));
  ctx->develop_kept.push_back({kept, 1, 2});
  ctx->develop_sources.push_back({7, std::make_shared<GpuTexture>(
                                         GpuTexture::create(ctx->device, 10, 10, TextureFormat::R32Float))});
  const uint64_t live2 = gpu::GPU_BYTES_LIVE;
  gpu::release_cached_resources();
  EXPECT_TRUE(ctx->develop_kept.empty());
  EXPECT_TRUE(ctx->develop_sources.empty());
  // The source only the list held is gone; the kept image lives on with its other holder.
  EXPECT_EQ(live2 - gpu::GPU_BYTES_LIVE, 400u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (int i = 0; i < static_cast<int>(gpu::CachedGpuImages::Count); ++i)
    gpu::register_cached_gpu_images(static_cast<gpu::CachedGpuImages>(i), nullptr);
}

TEST(GpuMemory, ReportWithoutContextCountsNoPool) {
  gpu::testing::reset_slot();
  auto rep = gpu::memory_report();
  EXPECT_EQ(rep.pool_idle_bytes, 0u);
  EXPECT_EQ(rep.live_bytes, gpu::GPU_BYTES_LIVE.load());
  EXPECT_EQ(gpu::peek_context(), nullptr);  // nothing was created
}

TEST(Dispatch, ZeroGroupsRecordNothingAndLookNothingUp) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const uint64_t compiles = gpu::testing::compile_count();
  gpu::KernelBatch batch(ctx, 1, 1);
  gpu::run_kernel(batch, "scan4_h", {}, 0, 5);
  gpu::run_kernel(batch, "scan4_h", {}, 5, 0);
  EXPECT_EQ(gpu::testing::compile_count(), compiles);
  EXPECT_EQ(ctx->kernels.count("scan4_h"), 0u);
  EXPECT_EQ(batch.work, 0u);
}

TEST(Dispatch, SplitBatchesFlushAtTheirBudget) {
  GPU_CONTEXT_OR_SKIP(ctx);
  GpuTexture src = GpuTexture::create(ctx->device, 16, 16, TextureFormat::Rgba32Float);
  GpuTexture dst = GpuTexture::create(ctx->device, 16, 16, TextureFormat::Rgba32Float);
  auto prm = gpu::gpu_params_buffer(*ctx, std::vector<float>{16, 16, 1});
  gpu::KernelBatch batch(ctx, 1, 600);
  const uint64_t before = ctx->device->last_submitted();
  auto run = [&] {
    gpu::run_kernel(batch, "box4_2d", {gpu::Binding::read(src), gpu::Binding::written(dst), gpu::Binding::buf(prm)}, 1,
                    1);
  };
  run();
  EXPECT_EQ(batch.work, 256u);
  EXPECT_FALSE(batch.previous.has_value());
  run();
  run();  // 768 >= 600: flushed
  EXPECT_EQ(batch.work, 0u);
  ASSERT_TRUE(batch.previous.has_value());
  EXPECT_GT(*batch.previous, before);
  batch.submit();
  ctx->wait_idle();

  // A kernel whose few invocations each walk many pixels counts by the texels of its largest texture: one
  // group over a 64 x 64 texture is 4096, past the budget at once, so such kernels cannot pile up in one slice.
  GpuTexture big = GpuTexture::create(ctx->device, 64, 64, TextureFormat::Rgba32Float);
  gpu::KernelBatch strips(ctx, 1, 600);
  gpu::run_kernel(strips, "box4_2d", {gpu::Binding::read(big), gpu::Binding::written(dst), gpu::Binding::buf(prm)},
                  1, 1);
  EXPECT_EQ(strips.work, 0u);
  EXPECT_TRUE(strips.previous.has_value());
  strips.submit();
  ctx->wait_idle();
}

TEST(Dispatch, ParameterBuffersAreSharedByExactContent) {
  GPU_CONTEXT_OR_SKIP(ctx);
  std::vector<float> a = {1, 2, 3};
  EXPECT_EQ(gpu::gpu_params_buffer(*ctx, a), gpu::gpu_params_buffer(*ctx, a));
  EXPECT_NE(gpu::gpu_params_buffer(*ctx, std::vector<float>{0.0f}),
            gpu::gpu_params_buffer(*ctx, std::vector<float>{-0.0f}));
  std::vector<float> w64(64, 1.5f), w65(65, 1.5f);
  EXPECT_EQ(gpu::gpu_params_buffer(*ctx, w64), gpu::gpu_params_buffer(*ctx, w64));
  EXPECT_NE(gpu::gpu_params_buffer(*ctx, w65), gpu::gpu_params_buffer(*ctx, w65));
  auto b = gpu::gpu_params_buffer(*ctx, std::vector<uint32_t>{7, 0xFFFFFFFFu});
  const auto* words = static_cast<const uint32_t*>(b->host);
  EXPECT_EQ(words[0], 7u);
  EXPECT_EQ(words[1], 0xFFFFFFFFu);

  // At 1024 entries a new list evicts the 257 least recently used first.
  {
    std::lock_guard lk(ctx->params_mutex);
    ctx->params_cache.clear();
  }
  for (uint32_t i = 0; i < 1024; ++i) gpu::gpu_params_buffer(*ctx, std::vector<uint32_t>{i});
  auto oldest_touched = gpu::gpu_params_buffer(*ctx, std::vector<uint32_t>{0u});  // now recent
  gpu::gpu_params_buffer(*ctx, std::vector<uint32_t>{5000u});
  std::lock_guard lk(ctx->params_mutex);
  EXPECT_EQ(ctx->params_cache.size(), 768u);
  EXPECT_EQ(ctx->params_cache.count({0u}), 1u);
  EXPECT_EQ(ctx->params_cache.count({1u}), 0u);
  EXPECT_EQ(ctx->params_cache.count({257u}), 0u);
  EXPECT_EQ(ctx->params_cache.count({258u}), 1u);
}

TEST(Dispatch, DummyTexturesAreMadeOncePerContext) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const auto& a = gpu::dummy_textures_init(*ctx);
  const auto& b = gpu::dummy_textures_init(*ctx);
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a[0].width, 1u);
  EXPECT_EQ(a[1].format, TextureFormat::R32Float);
}

TEST(TexturePools, GiveBackTakeAndTheSharedBudget) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::trim();
  gpu::TexturePool pool(ctx, 32, 16);
  GpuTexture plane = pool.take(TextureFormat::R32Float);
  EXPECT_EQ(plane.width, 32u);
  auto plane_image = plane.texture;
  pool.give_back(std::move(plane));
  EXPECT_EQ(pool.take(TextureFormat::R32Float).texture, plane_image);  // reused from the pool's list

  // A 16-bit texture of another size is dropped at once; float ones of other sizes are kept aside.
  const uint64_t live = gpu::GPU_BYTES_LIVE;
  pool.give_back(GpuTexture::create(ctx->device, 8, 8, TextureFormat::R16Unorm));
  EXPECT_EQ(gpu::GPU_BYTES_LIVE.load(), live);
  pool.give_back(GpuTexture::create(ctx->device, 8, 8, TextureFormat::R32Float));
  EXPECT_EQ(pool.others.size(), 1u);
  EXPECT_EQ(pool.take_plane(8, 8).width, 8u);
  EXPECT_TRUE(pool.others.empty());

  // Nobody returned this size and format: a new texture.
  EXPECT_FALSE(gpu::shared_texture_pool::take(*ctx, 77, 3, TextureFormat::Rg32Float).has_value());

  // Put back beyond the budget: front textures that fit stay, a smaller one further back still fits.
  ctx->texture_pool_budget = 20000;
  std::vector<GpuTexture> list;
  list.push_back(GpuTexture::create(ctx->device, 50, 50, TextureFormat::R32Float));   // 10000
  list.push_back(GpuTexture::create(ctx->device, 50, 50, TextureFormat::Rg32Float));  // 20000: dropped
  list.push_back(GpuTexture::create(ctx->device, 40, 40, TextureFormat::R32Float));   // 6400
  list.push_back(GpuTexture::create(ctx->device, 20, 20, TextureFormat::R32Float));   // 1600
  gpu::shared_texture_pool::put_back(*ctx, std::move(list));
  EXPECT_EQ(gpu::memory_report().pool_idle_bytes, 18000u);
  EXPECT_TRUE(gpu::shared_texture_pool::take(*ctx, 40, 40, TextureFormat::R32Float).has_value());
  EXPECT_FALSE(gpu::shared_texture_pool::take(*ctx, 50, 50, TextureFormat::Rg32Float).has_value());

  // release_all hands the pool's idle textures to the shared pool, newest first.
  ctx->texture_pool_budget = 671088640;
  gpu::TexturePool p2(ctx, 32, 16);
  p2.give_back(GpuTexture::create(ctx->device, 32, 16, TextureFormat::Rg32Float));
  p2.release_all();
  EXPECT_TRUE(p2.pairs.empty());
  EXPECT_EQ(ctx->texture_pool.front().format, TextureFormat::Rg32Float);
  gpu::TexturePool p3(ctx, 32, 16);
  EXPECT_EQ(p3.take(TextureFormat::Rg32Float).width, 32u);  // from the shared pool
  gpu::trim();
}

}  // namespace

namespace {

TEST(GpuMemory, EverythingTheContextHeldLeavesTheCountersWithIt) {
  gputest::LogCapture::get();
  if (!gputest::any_vulkan_device()) GTEST_SKIP() << "no Vulkan device on this machine";
  gpu::testing::reset_slot();
  const uint64_t live = gpu::GPU_BYTES_LIVE;
  {
    auto c = gpu::context();
    ASSERT_TRUE(c.ok());
    gpu::ContextRef ctx = *c;
    gpu::dummy_textures_init(*ctx);
    gpu::TexturePool pool(ctx, 64, 64);
    for (auto f : {TextureFormat::R32Float, TextureFormat::Rg32Float, TextureFormat::Rgba32Float})
      pool.give_back(pool.take(f));
    pool.release_all();
    ctx->develop_sources.push_back(
        {1, std::make_shared<GpuTexture>(GpuTexture::create(ctx->device, 9, 9, TextureFormat::Rgba32Float))});
    ctx->develop_kept.push_back(
        {std::make_shared<GpuTexture>(GpuTexture::create(ctx->device, 3, 3, TextureFormat::R32Float)), 0, 0});
    EXPECT_GT(gpu::GPU_BYTES_LIVE.load(), live);
  }
  gpu::testing::reset_slot();  // the last reference: the context and its lists go
  EXPECT_EQ(gpu::GPU_BYTES_LIVE.load(), live);
}

}  // namespace

namespace {

TEST(Dispatch, LongBatchesRunEveryKernelInRecordingOrder) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // 150 kernels (more bind groups than one descriptor pool holds), each reading what the previous one wrote.
  std::vector<float> ones(16 * 16 * 4, 0.0f);
  ones[0] = 1.0f;
  GpuTexture a = gputest::make_float_texture(*ctx, 16, 16, TextureFormat::Rgba32Float, ones);
  GpuTexture b = GpuTexture::create(ctx->device, 16, 16, TextureFormat::Rgba32Float);
  auto prm = gpu::gpu_params_buffer(*ctx, std::vector<float>{16, 16, 0});
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  for (int i = 0; i < 150; ++i) {
    const GpuTexture& src = i % 2 ? b : a;
    const GpuTexture& dst = i % 2 ? a : b;
    gpu::run_kernel(batch, "box4_2d", {gpu::Binding::read(src), gpu::Binding::written(dst), gpu::Binding::buf(prm)},
                    1, 1);
  }
  // The last kernel (radius 1) spreads the single texel: the chain of radius-0 copies kept it in place.
  auto prm1 = gpu::gpu_params_buffer(*ctx, std::vector<float>{16, 16, 1});
  gpu::run_kernel(batch, "box4_2d", {gpu::Binding::read(a), gpu::Binding::written(b), gpu::Binding::buf(prm1)}, 1, 1);
  batch.submit();
  auto out = gputest::read_float_texture(*ctx, b);
  EXPECT_FALSE(scopes.pop_and_log());
  ASSERT_EQ(out.size(), 16u * 16u * 4u);
  EXPECT_FLOAT_EQ(out[0], 1.0f / 4.0f);            // corner window of 2 x 2
  EXPECT_FLOAT_EQ(out[(1 * 16 + 1) * 4], 1.0f / 9.0f);
  EXPECT_EQ(out[(2 * 16 + 2) * 4], 0.0f);
}

}  // namespace

// An idle program polls nothing: the images a trim lets go must be destroyed by the trim itself, or the device
// memory behind them stays allocated until the next piece of work.
TEST(GpuMemory, TrimAndReleaseDestroyWhatTheyDrop) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::trim();
  ASSERT_EQ(ctx->device->waiting_for_poll(), 0u);
  struct Case {
    const char* name;
    void (*release)();
  };
  const Case cases[] = {{"trim", gpu::trim}, {"release_cached_resources", gpu::release_cached_resources}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lk(ctx->texture_pool_mutex);
      ctx->texture_pool.push_back(GpuTexture::create(ctx->device, 64, 64, TextureFormat::R32Float));
    }
    ctx->develop_sources.push_back({9, std::make_shared<GpuTexture>(
                                           GpuTexture::create(ctx->device, 16, 16, TextureFormat::R32Float))});
    c.release();
    EXPECT_EQ(gpu::memory_report().pool_idle_bytes, 0u);
    EXPECT_EQ(ctx->device->waiting_for_poll(), 0u);
  }
}
