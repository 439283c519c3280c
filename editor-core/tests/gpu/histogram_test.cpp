// The histogram kernel against the processors' count of the same pixels, its sampling steps, and a composite
// with nothing opaque.
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "gpu/histogram.h"
#include "gpu_test_util.h"
#include "raster/histogram_bins.h"

namespace {

// Starts a computation and polls it as the frame does until the counts arrive (or 10 s pass).
std::optional<HistogramBins> gpu_count(const gpu::ContextRef& ctx, const gpu::GpuTexture& t, uint32_t step) {
  std::optional<gpu::HistogramReadback> pending;
  {
    auto guard = ctx->device_guard();
    gpu::ErrorScopes scopes(*ctx);
    auto started = gpu::start_histogram(ctx, t, step);
    EXPECT_FALSE(scopes.pop_and_log());
    if (!started) return std::nullopt;
    pending.emplace(std::move(*started));
  }
  HistogramBins bins;
  bins.fill(12345);  // left as it is until the counts arrive
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    switch (pending->poll(bins)) {
      case gpu::HistogramReadback::State::Mapped: return bins;
      case gpu::HistogramReadback::State::Failed: return std::nullopt;
      case gpu::HistogramReadback::State::Waiting:
        EXPECT_EQ(bins[0], 12345u);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return std::nullopt;
}

}  // namespace

TEST(GpuHistogram, CountsMatchTheProcessorsCountAtEveryStep) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // 70 x 45 (neither a multiple of the workgroup nor of the steps): values below 0, above 1 and no number,
  // alpha 0, negative or no number.
  const uint32_t w = 70, h = 45;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.2f, 1.2f);
  std::vector<float> px;
  for (uint32_t i = 0; i < w * h; ++i) {
    float a = (i % 11 == 0) ? 0.0f : (i % 13 == 0) ? -0.5f : (i % 17 == 0) ? NAN : 1.0f;
    px.insert(px.end(), {u(rng), u(rng), (i % 19 == 0) ? NAN : u(rng), a});
  }
  gpu::GpuTexture t = gputest::make_float_texture(*ctx, w, h, gpu::TextureFormat::Rgba32Float, px);
  for (uint32_t step : {1u, 4u, 7u, 30u}) {
    SCOPED_TRACE(step);
    const HistogramBins cpu = count_histogram_bins(px, w, h, step);
    const auto gpu_bins = gpu_count(ctx, t, step);
    ASSERT_TRUE(gpu_bins);
    EXPECT_EQ(*gpu_bins, cpu);
    uint64_t red = 0;
    for (size_t i = 0; i < 256; ++i) red += cpu[i];
    EXPECT_GT(red, 0u);
  }
  // One sample a pixel at step 1: each opaque pixel once in each of the four arrays.
  uint64_t opaque = 0;
  for (uint32_t i = 0; i < w * h; ++i) opaque += px[i * 4 + 3] > 0.0f;
  const HistogramBins all = *gpu_count(ctx, t, 1);
  for (size_t k = 0; k < 4; ++k) {
    uint64_t n = 0;
    for (size_t i = 0; i < 256; ++i) n += all[k * 256 + i];
    EXPECT_EQ(n, opaque) << k;
  }
}

TEST(GpuHistogram, ATransparentCompositeCountsNothing) {
  GPU_CONTEXT_OR_SKIP(ctx);
  std::vector<float> px(33 * 17 * 4, 0.5f);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 0.0f;
  gpu::GpuTexture t = gputest::make_float_texture(*ctx, 33, 17, gpu::TextureFormat::Rgba32Float, px);
  const auto bins = gpu_count(ctx, t, 4);
  ASSERT_TRUE(bins);
  EXPECT_EQ(*bins, HistogramBins{});
}

TEST(GpuHistogram, BinsAndSteps) {
  struct Case {
    float v;
    uint32_t bin;
  } bins[] = {{-1.0f, 0}, {NAN, 0}, {0.0f, 0}, {0.5f / 255.0f, 1}, {0.499f / 255.0f, 0}, {0.5f, 128},
              {1.0f, 255}, {7.0f, 255}, {INFINITY, 255}};
  for (const Case& c : bins) EXPECT_EQ(histogram_bin(c.v), c.bin) << c.v;
  // At rest every 4th pixel; a held drag samples about 2^19 pixels of a large composite.
  EXPECT_EQ(gpu::histogram_step(6000, 4000, false), 4u);
  EXPECT_EQ(gpu::histogram_step(6000, 4000, true), 7u);
  EXPECT_EQ(gpu::histogram_step(1000, 1000, true), 4u);
  EXPECT_EQ(gpu::histogram_step(0, 0, true), 4u);
}
