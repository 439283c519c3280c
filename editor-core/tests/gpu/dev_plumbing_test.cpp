// What developments keep and move on the GPU: uploads in chunks and their cache, read-backs of bands, the kept
// images of early passes and the recent results.
#include <cmath>
#include <limits>
#include <vector>

#include "gpu/dev_upload.h"
#include "gpu/done.h"
#include "gpu/kept_images.h"
#include "gpu/texture.h"
#include "gpu/transfer.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

using gpu::GpuTexture;
using gpu::SharedTexture;
using gpu::TextureFormat;

gpu::RgbRows ramp_rows(uint64_t w, float base) {
  return [w, base](uint64_t y, std::span<float> out) {
    for (uint64_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = base + float(y * 1000 + x) + 0.25f * c;
  };
}

// Both kinds of image: a software device's, which the processor fills and reads in place, and ones that only
// copies reach, through chunks of mapped buffers.
struct Plumbing : ::testing::TestWithParam<bool> {
  void SetUp() override {
    gputest::LogCapture::get();
    if (!gputest::any_vulkan_device()) GTEST_SKIP() << "no Vulkan device on this machine";
    gpu::testing::force_copied_images(GetParam());
    auto c = gpu::context();
    ASSERT_TRUE(c.ok());
    ctx = *c;
  }
  void TearDown() override { gpu::testing::force_copied_images(false); }
  // The copies an upload of `chunks` chunks submits into the texture, which must be of the kind asked for.
  uint64_t copies(const GpuTexture& t, uint64_t chunks) const {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(ctx->device->phys(), &props);
    const bool in_place = !GetParam() && props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    EXPECT_EQ(t.texture->host != nullptr, in_place);
    return t.texture->host ? 0 : chunks;
  }
  gpu::ContextRef ctx;
};

TEST_P(Plumbing, UploadsStoreAlphaOneAndZeroForWhatIsNotFiniteAndReadBackClipped) {
  EXPECT_EQ(gpu::upload_rows_per_chunk(10000), 209u);
  EXPECT_EQ(gpu::read_back_rows_per_chunk(10000), 209u);
  EXPECT_EQ(gpu::upload_rows_per_chunk(3000000), 1u);
  const uint64_t w = 37, h = 23;
  const float inf = std::numeric_limits<float>::infinity();
  auto rows = [&](uint64_t y, std::span<float> out) {
    ramp_rows(w, 0)(y, out);
    if (y == 4) {
      out[0] = std::nanf("");
      out[4] = inf;
      out[8] = -inf;
    }
  };
  GpuTexture t = GpuTexture::create(ctx->device, w, h, TextureFormat::Rgba32Float);
  EXPECT_EQ(gpu::upload_rgb_chunked(*ctx, t, rows), copies(t, 1));
  auto all = gpu::read_back_band(*ctx, t, 0, h, 0, w, true);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->rgb.size(), w * h * 3);
  std::vector<float> want(w * 3);
  for (uint64_t y = 0; y < h; ++y) {
    rows(y, want);
    for (uint64_t i = 0; i < w * 3; ++i) {
      const float v = std::isfinite(want[i]) ? want[i] : 0.0f;
      ASSERT_EQ(all->rgb[y * w * 3 + i], v) << y << " " << i;
    }
  }
  auto texels = gputest::read_float_texture(*ctx, t);
  for (uint64_t i = 0; i < w * h; ++i) ASSERT_EQ(texels[i * 4 + 3], 1.0f);

  // Rectangles are clipped to the texture; one starting at or past an edge is empty.
  struct Case {
    uint64_t y0, y1, x0, x1, w, h;
  } cases[] = {{2, 5, 30, 60, 7, 3}, {20, 40, 0, 5, 5, 3}, {0, 5, 37, 40, 0, 0}, {23, 30, 0, 5, 0, 0}, {5, 3, 0, 5, 0, 0}};
  for (const Case& c : cases) {
    auto b = gpu::read_back_band(*ctx, t, c.y0, c.y1, c.x0, c.x1, true);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->width, c.w) << c.y0 << "," << c.x0;
    EXPECT_EQ(b->height, c.h) << c.y0 << "," << c.x0;
    for (uint64_t y = 0; y < b->height; ++y)
      for (uint64_t x = 0; x < b->width * 3; ++x)
        ASSERT_EQ(b->rgb[y * b->width * 3 + x], all->rgb[(c.y0 + y) * w * 3 + c.x0 * 3 + x]);
  }
}

// Uploads and read-backs of several chunks (the device copying one while the next is filled or read) put every
// row where it belongs, the last, shorter chunk included. A second upload at once after the first refills the
// first one's buffers: its copies must not land in the first texture, nor the first's be overwritten early.
TEST_P(Plumbing, RowsOfSeveralChunksComeBackWhereTheyBelong) {
  const uint64_t w = 16384, per = gpu::upload_rows_per_chunk(w), h = 2 * per + 3;
  ASSERT_EQ(gpu::read_back_rows_per_chunk(w), per);
  GpuTexture t = GpuTexture::create(ctx->device, w, h, TextureFormat::Rgba32Float);
  // Each row its own values, small enough to stay exact in a float.
  auto rows = [&](uint64_t y, std::span<float> out) {
    for (uint64_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = float(y * 64 + (x % 61)) + 0.25f * float(c);
  };
  EXPECT_EQ(gpu::upload_rgb_chunked(*ctx, t, rows), copies(t, 3));
  const uint64_t h2 = per + 1;
  GpuTexture t2 = GpuTexture::create(ctx->device, w, h2, TextureFormat::Rgba32Float);
  auto other = [&](uint64_t y, std::span<float> out) {
    for (uint64_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = -float(y * 32 + (x % 29)) - 0.5f * float(c);
  };
  EXPECT_EQ(gpu::upload_rgb_chunked(*ctx, t2, other), copies(t2, 2));
  {
    auto b = gpu::read_back_band(*ctx, t2, 0, h2, 0, w, true);
    ASSERT_TRUE(b.ok());
    std::vector<float> want(w * 3);
    uint64_t wrong = 0;
    for (uint64_t y = 0; y < h2; ++y) {
      other(y, want);
      wrong += !std::equal(want.begin(), want.end(), b->rgb.begin() + y * w * 3);
    }
    EXPECT_EQ(wrong, 0u) << "rows of the second upload read back wrong";
  }
  // The whole texture, and a band that starts inside the first chunk and ends inside the last.
  for (auto [y0, y1] : {std::pair<uint64_t, uint64_t>{0, h}, {per - 5, h - 1}}) {
    SCOPED_TRACE(y0);
    auto b = gpu::read_back_band(*ctx, t, y0, y1, 0, w, true);
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(b->height, y1 - y0);
    std::vector<float> want(w * 3);
    uint64_t wrong = 0;
    for (uint64_t y = y0; y < y1; ++y) {
      rows(y, want);
      wrong += !std::equal(want.begin(), want.end(), b->rgb.begin() + (y - y0) * w * 3);
    }
    EXPECT_EQ(wrong, 0u) << "rows read back wrong";
  }
}

INSTANTIATE_TEST_SUITE_P(Images, Plumbing, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Copied") : std::string("InPlace"); });

TEST(DevPlumbing, SixteenBitReadBackRoundsAndClamps) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const std::vector<float> values = {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, std::nanf(""), 0.25f, 1e-6f};
  const uint16_t expect[] = {0, 0, 32768, 65535, 65535, 0, 16384, 0};
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(gpu::unit_to_u16(values[i]), expect[i]) << values[i];
  // The ends and the last steps below them.
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, uint16_t> ends[] = {{inf, 65535}, {-inf, 0}, {std::nextafter(1.0f, 0.0f), 65535},
                                             {65534.4f / 65535.0f, 65534}, {0.49f / 65535.0f, 0}, {0.51f / 65535.0f, 1}};
  for (auto [v, want] : ends) EXPECT_EQ(gpu::unit_to_u16(v), want) << v;
  std::vector<float> tex;
  for (size_t i = 0; i + 1 < values.size(); i += 2) tex.insert(tex.end(), {values[i], values[i + 1], values[i], 0.3f});
  GpuTexture t = gputest::make_float_texture(*ctx, 4, 1, TextureFormat::Rgba32Float, tex);
  auto b = gpu::read_back_band(*ctx, t, 0, 1, 0, 4, false);
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b->rgba16.size(), 16u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b->rgba16[i * 4], expect[2 * i]);
    EXPECT_EQ(b->rgba16[i * 4 + 1], expect[2 * i + 1]);
    EXPECT_EQ(b->rgba16[i * 4 + 3], 65535) << "alpha is always opaque";
  }
}

TEST(DevPlumbing, UploadCacheKeepsTheNewestTwo) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  const uint64_t w = 16, h = 8;
  SharedTexture a = gpu::upload_linear_cached(*ctx, 1, w, h, ramp_rows(w, 0));
  SharedTexture a2 = gpu::upload_linear_cached(*ctx, 1, w, h, ramp_rows(w, 99));
  EXPECT_EQ(a, a2) << "the same key gives the cached texture";
  SharedTexture b = gpu::upload_linear_cached(*ctx, 2, w, h, ramp_rows(w, 1));
  EXPECT_NE(a, b);
  EXPECT_EQ(gpu::upload_linear_cached(*ctx, 1, w, h, ramp_rows(w, 0)), a);
  SharedTexture c = gpu::upload_linear_cached(*ctx, 3, w, h, ramp_rows(w, 2));
  // Three distinct uploads: the oldest (1) is gone, 2 and 3 stay.
  EXPECT_EQ(gpu::upload_linear_cached(*ctx, 2, w, h, ramp_rows(w, 1)), b);
  EXPECT_EQ(gpu::upload_linear_cached(*ctx, 3, w, h, ramp_rows(w, 2)), c);
  EXPECT_NE(gpu::upload_linear_cached(*ctx, 1, w, h, ramp_rows(w, 0)), a);
  gpu::release_cached_resources();
  EXPECT_NE(gpu::upload_linear_cached(*ctx, 3, w, h, ramp_rows(w, 2)), c) << "released with the GPU caches";
  gpu::release_cached_resources();
}

TEST(DevPlumbing, KeptImagesBySlotContentAndCount) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto tex = [&](uint64_t w) { return std::make_shared<GpuTexture>(GpuTexture::create(ctx->device, w, 4, TextureFormat::Rgba32Float)); };
  const uint64_t slot_a = gpu::kept_slot_key("lens", 1), slot_b = gpu::kept_slot_key("lens", 2);
  EXPECT_NE(slot_a, slot_b);
  EXPECT_NE(gpu::kept_slot_key("capture", 1), slot_a);
  SharedTexture first = tex(8);
  gpu::keep_gpu_image(*ctx, 100, slot_a, first);
  EXPECT_EQ(gpu::find_kept_gpu_image(*ctx, 100), first);
  // A newer result of the same slot replaces the older one; the older, held by nobody else, goes back to the
  // idle pool.
  first.reset();
  gpu::keep_gpu_image(*ctx, 101, slot_a, tex(9));
  EXPECT_EQ(gpu::find_kept_gpu_image(*ctx, 100), nullptr);
  EXPECT_NE(gpu::find_kept_gpu_image(*ctx, 101), nullptr);
  EXPECT_TRUE(gpu::shared_texture_pool::take(*ctx, 8, 4, TextureFormat::Rgba32Float).has_value());
  // Seven entries of different slots: the oldest leaves.
  for (uint64_t i = 0; i < 6; ++i) gpu::keep_gpu_image(*ctx, 200 + i, gpu::kept_slot_key("lens", 10 + i), tex(4));
  EXPECT_EQ(gpu::find_kept_gpu_image(*ctx, 101), nullptr);
  for (uint64_t i = 0; i < 6; ++i) EXPECT_NE(gpu::find_kept_gpu_image(*ctx, 200 + i), nullptr) << i;
  // The same content under another slot replaces it too.
  SharedTexture again = tex(5);
  gpu::keep_gpu_image(*ctx, 203, slot_b, again);
  EXPECT_EQ(gpu::find_kept_gpu_image(*ctx, 203), again);
  EXPECT_EQ(ctx->develop_kept.size(), 6u);
  gpu::release_cached_resources();
  EXPECT_EQ(gpu::find_kept_gpu_image(*ctx, 203), nullptr);
}

TEST(DevPlumbing, RecentResultsServeAgainAsScratch) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto tex = [&](uint64_t w, uint64_t h) { return std::make_shared<GpuTexture>(GpuTexture::create(ctx->device, w, h, TextureFormat::Rgba32Float)); };
  SharedTexture shown = tex(20, 10);
  gpu::keep_recent_gpu_source(*ctx, tex(20, 10));
  gpu::keep_recent_gpu_source(*ctx, shown);  // still shown elsewhere
  gpu::keep_recent_gpu_source(*ctx, tex(30, 10));  // another size
  gpu::keep_recent_gpu_source(*ctx, tex(20, 10));  // the fourth pushes the first out
  EXPECT_EQ(gpu::recent_gpu_source_count(), 3u);
  gpu::TexturePool pool(ctx, 20, 10);
  EXPECT_EQ(gpu::reclaim_recent_gpu_sources(pool), 1u);
  EXPECT_EQ(pool.quads.size(), 1u);
  EXPECT_EQ(gpu::recent_gpu_source_count(), 2u);
  shown.reset();
  EXPECT_EQ(gpu::reclaim_recent_gpu_sources(pool), 1u) << "once nobody else shows it";
  gpu::release_cached_resources();
  EXPECT_EQ(gpu::recent_gpu_source_count(), 0u);
}

}  // namespace

#include <regex>

#include "gpu/stage_times.h"

namespace {

TEST(DevPlumbing, StageTimesReportOnlyWhenProfiling) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto& log = gputest::LogCapture::get();
  log.clear();
  gpu::StageTimes off = gpu::StageTimes::start();
  if (off.on) GTEST_SKIP() << "EDITOR_GPU_PROFILE is set for this run";
  gpu::KernelBatch batch(ctx, 0);
  off.mark(batch, "lens");
  off.mark_cpu("sent up");
  off.report(10, 20);
  EXPECT_TRUE(off.marks.empty());
  EXPECT_EQ(off.report_line(10, 20), "");
  EXPECT_EQ(log.count("develop"), 0);
  // Switched on, marks collect in order and the line follows its pattern.
  gpu::StageTimes on = gpu::StageTimes::start();
  on.on = true;
  on.mark(batch, "lens");
  GpuTexture t = GpuTexture::create(ctx->device, 64, 64, TextureFormat::Rgba32Float);
  on.mark_cpu("sent up");
  ASSERT_EQ(on.marks.size(), 2u);
  EXPECT_EQ(on.marks[0].first, "lens");
  const std::string line = on.report_line(10, 20);
  EXPECT_TRUE(std::regex_match(line, std::regex("develop 10\xC3\x97" "20: [0-9]+\\.[0-9] ms \xE2\x80\x94 lens [0-9]+\\.[0-9], "
                                                "sent up [0-9]+\\.[0-9] \xE2\x80\x94 1 textures made \\(0 MB\\)")))
      << line;
}

}  // namespace
