// The lens and capture step: when it sharpens, and when a later development finds the kept sharpened image.
#include <gtest/gtest.h>

#include "develop_fixtures.h"
#include "develop_gpu/lens_capture.h"
#include "gpu/dev_upload.h"
#include "gpu/done.h"
#include "gpu/gpu_test_util.h"
#include "gpu/transfer.h"

namespace {

// Four calls share one source and one pool: capture off, capture on under a key, the same again,
// and capture on without a key. The flags of each result tell which passes ran and who holds the
// image.
TEST(LensCaptureStep, SharpensWhenAskedAndKeepsTheResultUnderItsKey) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto p = devtest::scene(64, 48);
  p.raw->blur = Blur{1.2f, 1.6f, 0.004f, true};
  const uint64_t w = 64, h = 48;
  // The callback fills one row at a time, three floats a pixel. The number 91 is also the photo's
  // key in the steps below.
  gpu::SharedTexture src = gpu::upload_linear_cached(*ctx, 91, w, h, [&](uint64_t y, std::span<float> out) {
    for (uint64_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = p.image.at(y * w + x)[c];
  });
  gpu::TexturePool pool(ctx, w, h);
  gpu::KernelBatch batch(ctx, 0);
  const ShotInfo shot;
  Develop d = devtest::plain();
  d.distortion = 20;  // the lens pass has work to do

  auto off = develop_gpu::lens_capture_step(batch, pool, 91, *src, shot, d, *p.raw, 1.0f);
  EXPECT_TRUE(off.sharpened.is_input()) << "capture 0";
  EXPECT_FALSE(off.lens.is_input());
  off.release(pool);

  d.capture = 1.0f;
  auto first = develop_gpu::lens_capture_step(batch, pool, 91, *src, shot, d, *p.raw, 1.0f);
  ASSERT_TRUE(first.sharpened.shared) << "a keyed result is shared and kept";
  ASSERT_TRUE(first.key);
  // The step only records its passes into the batch, so they must be submitted before the result
  // is read back.
  batch.submit();
  auto before = gpu::read_back_band(*ctx, *src, 0, h, 0, w, true);
  auto after = gpu::read_back_band(*ctx, first.image(*src), 0, h, 0, w, true);
  ASSERT_TRUE(before.ok() && after.ok());
  // Takes the largest difference over all pixels and channels, so one clear change is enough.
  float most = 0;
  for (size_t i = 0; i < before->rgb.size(); ++i) most = std::max(most, std::fabs(before->rgb[i] - after->rgb[i]));
  EXPECT_GT(most, 1e-3f) << "the detail was sharpened";

  gpu::KernelBatch again_batch(ctx, 0);
  // Distortion is still 20, yet the lens pass is skipped: the kept image is used in place of
  // running both passes again.
  auto again = develop_gpu::lens_capture_step(again_batch, pool, 91, *src, shot, d, *p.raw, 1.0f);
  EXPECT_EQ(again.key, first.key);
  EXPECT_EQ(again.sharpened.shared, first.sharpened.shared) << "found kept";
  EXPECT_TRUE(again.lens.is_input()) << "the lens pass did not run";
  again_batch.submit();

  gpu::KernelBatch piece_batch(ctx, 0);
  auto piece = develop_gpu::lens_capture_step(piece_batch, pool, std::nullopt, *src, shot, d, *p.raw, 1.0f);
  EXPECT_FALSE(piece.key);
  EXPECT_TRUE(piece.sharpened.owned) << "without a key nothing is kept";
  piece_batch.submit();
  // The pool may hand a released image to other work, so the device must have finished with it
  // first.
  ctx->wait_idle();
  piece.release(pool);
  again.release(pool);
  first.release(pool);
  pool.release_all();
}

}  // namespace
