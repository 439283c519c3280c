// The kept results of the early noise step and of capture sharpening: which changes find them again, a cancelled
// development keeps nothing, and no key keeps nothing.
#include <vector>

#include "gpu/capture_step.h"
#include "gpu/done.h"
#include "gpu/kept_images.h"
#include "gpu/noise_step.h"
#include "gpu_test_util.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;

// Red repeats every 7 pixels and blue every 5, so pixel 8 gets red 0.11 and blue 0.15. Neither 7
// nor 5 divides the width of 24 used below, so neighbouring rows differ too.
std::vector<float> image(int w, int h) {
  std::vector<float> v;
  for (int i = 0; i < w * h; ++i) v.insert(v.end(), {0.1f + 0.01f * (i % 7), 0.2f, 0.05f * (i % 5), 1});
  return v;
}

// Keys and key texts are worked out from plain values, so this test needs no GPU context and never
// skips.
TEST(KeptSteps, EarlyNoiseKeys) {
  const gpu::NoiseSettings s{0.5f, 0.4f, 0.8f, 1.0f};
  const gpu::NoiseMeasure m;
  const uint64_t base = gpu::early_noise_key(7, s, 1.0f, m);
  // Sharpening is not part of the early step; everything it reads is.
  gpu::NoiseSettings sharper = s;
  sharper.sharpen = 0.1f;
  EXPECT_EQ(gpu::early_noise_key(7, sharper, 1.0f, m), base);
  gpu::NoiseSettings luma = s;
  // Each variant below changes one input alone. If the key left that input out, its variant would
  // equal base and the loop would fail.
  luma.noise_luma = 0.6f;
  gpu::NoiseMeasure other = m;
  // The default here is 0.3, as the text expected below shows, so even a step of 0.01 must give
  // another key.
  other.coarse[2] = 0.31f;
  for (uint64_t k : {gpu::early_noise_key(8, s, 1.0f, m), gpu::early_noise_key(7, luma, 1.0f, m),
                     gpu::early_noise_key(7, s, 0.5f, m), gpu::early_noise_key(7, s, 1.0f, other)})
    EXPECT_NE(k, base);
  EXPECT_EQ(gpu::noise_measure_text(m), "Noise { gray: 0.004, floor: 0.0, coarse: [0.8, 0.5, 0.3] }");

  gpu::CaptureParams p;
  p.frame_w = 6000;
  p.frame_h = 4000;
  p.amount = 0.5f;
  p.sigma_center = p.sigma_edge = 1.2f;
  p.noise = 0.004f;
  p.measured = true;
  // Floats must print in their short form, 1.2f as 1.2 and not 1.2000000477, and the amount
  // follows the blur.
  EXPECT_EQ(gpu::capture_key_text(p), "capture Blur { center: 1.2, edge: 1.2, noise: 0.004, measured: true } 0.5 (6000, 4000)");
}

TEST(KeptSteps, EarlyNoiseIsKeptAndFoundAgain) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 24, h = 20;
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture src = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, image(w, h));
  const gpu::NoiseSettings s{0.5f, 0.4f, 0.8f, 1.0f};
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  const uint64_t incoming = 0x1234abcd;
  auto first = gpu::early_noise_step(batch, pool, incoming, 99, src, s, std::nullopt, std::nullopt, 1.0f);
  ASSERT_TRUE(first.key && first.shared);
  // The image can be found as soon as the step returns, before the batch is submitted at the end.
  EXPECT_EQ(gpu::find_kept_gpu_image(*ctx, *first.key), first.shared);
  auto again = gpu::early_noise_step(batch, pool, incoming, 99, src, s, std::nullopt, std::nullopt, 1.0f);
  // Comparing pointers proves reuse; a second computation with equal pixels would fail.
  EXPECT_EQ(again.shared, first.shared);
  // Cancelled: computed, not kept.
  gpu::NoiseSettings other = s;
  // The settings must be new: with those of s, the lookup would find the first image and the check
  // on keeping would fail.
  other.noise_color = 0.9f;
  auto cancelled = gpu::early_noise_step(batch, pool, incoming, 99, src, other, std::nullopt, std::nullopt, 1.0f,
                                         [] { return true; });
  ASSERT_TRUE(cancelled.shared);
  EXPECT_FALSE(gpu::find_kept_gpu_image(*ctx, *cancelled.key));
  // No incoming key: an image of its own, nothing kept.
  auto plain = gpu::early_noise_step(batch, pool, std::nullopt, 99, src, s, std::nullopt, std::nullopt, 1.0f);
  EXPECT_FALSE(plain.key);
  EXPECT_TRUE(plain.texture && plain.texture->valid());
  batch.submit();
  // Popped after the submit, so the scopes span both recording and submitting.
  EXPECT_FALSE(scopes.pop_and_log());
  gpu::release_cached_resources();
}

TEST(KeptSteps, CaptureIsKeptUnlessCancelled) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 24, h = 20;
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture src = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, image(w, h));
  auto p = gpu::capture_params(1.0f, 0, false, gpu::CaptureBlur{1.0f, 1.0f, 0.004f, true}, 1.0f, pool);
  // The parameters are optional and dereferenced from here on, so the test must stop if there are
  // none.
  ASSERT_TRUE(p);
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  auto kept = gpu::capture_after_lens(batch, pool, src, *p, 555, 1, 2);
  ASSERT_TRUE(kept.shared);
  EXPECT_EQ(gpu::find_capture(*ctx, 555), kept.shared);
  // A key of its own, since 555 is already kept and would be found despite the cancelling.
  auto cancelled = gpu::capture_after_lens(batch, pool, src, *p, 556, 1, 2, [] { return true; });
  EXPECT_FALSE(gpu::find_capture(*ctx, 556));
  auto unkeyed = gpu::capture_after_lens(batch, pool, src, *p, std::nullopt, 1, 2);
  EXPECT_TRUE(unkeyed.texture && !unkeyed.shared);
  batch.submit();
  EXPECT_FALSE(scopes.pop_and_log());
  gpu::release_cached_resources();
  EXPECT_FALSE(gpu::find_capture(*ctx, 555));
}

}  // namespace
