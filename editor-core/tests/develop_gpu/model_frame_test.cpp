// The black-and-white model's frame: its size, its cache under the model's key, what it holds, and the model
// made through it on the GPU.
#include <gtest/gtest.h>

#include "develop_fixtures.h"
#include "develop_gpu/analysis_bodies.h"
#include "develop_gpu/model_frame.h"
#include "gpu/done.h"
#include "gpu/gpu_test_util.h"

namespace {

TEST(ModelFrame, SizesOfTheWorkedValues) {
  EXPECT_EQ(develop_gpu::model_frame_size(6000, 4000), (std::pair<uint64_t, uint64_t>{1024, 683}));
  EXPECT_EQ(develop_gpu::model_frame_size(1000, 800), (std::pair<uint64_t, uint64_t>{1000, 800}));
  EXPECT_EQ(develop_gpu::model_frame_size(4100, 10), (std::pair<uint64_t, uint64_t>{1024, 3}));
  EXPECT_EQ(develop_gpu::model_frame_size(1, 0), (std::pair<uint64_t, uint64_t>{1, 1}));
}

TEST(ModelFrame, DehazeOnTheCpu) {
  std::array<haze::Coef, 5> m{};
  m[3] = {0, 0, 0, 1};          // all haze
  m[4] = {1.0f, 0.9f, 0.8f, 0};  // the air
  const Rgb c{0.2f, 0.2f, 0.2f};
  EXPECT_EQ(haze::dehaze_pixel(c, 0, m), c);
  // -100 lays 70 % of the air over the haziest pixels.
  const Rgb added = haze::dehaze_pixel(c, -1, m);
  EXPECT_NEAR(added[0], 0.2f * 0.3f + 0.7f, 1e-6f);
  EXPECT_NEAR(added[2], 0.2f * 0.3f + 0.8f * 0.7f, 1e-6f);
}

TEST(ModelFrame, DevelopedOnceAndKeptUnderTheModelKey) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto p = devtest::scene(200, 100);
  Develop d = devtest::plain();
  d.bw = Bw::of_kind(BwKind::Classic);
  d.exposure = 1;
  auto frame = develop_gpu::model_job_driver(p.image, *p.raw, ShotInfo{}, d, nullptr, nullptr);
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->width, 200u);
  EXPECT_EQ(frame->pixels.size(), 200u * 100u);
  EXPECT_FALSE(frame->filter);
  // Exposure +1 doubles the camera light (no camera profile: the light step's own white).
  const Rgb in = p.image.at(50 * 200 + 100);
  EXPECT_NEAR(frame->pixels[50 * 200 + 100][1] / in[1], 2.0f, 0.02f);
  EXPECT_EQ(develop_gpu::model_frames_cached(), 1u);
  // Sharpening and noise settings keep the key.
  Develop later = d;
  later.sharpen = 0.9f;
  later.noise_color = 0.4f;
  ASSERT_TRUE(develop_gpu::model_job_driver(p.image, *p.raw, ShotInfo{}, later, nullptr, nullptr).ok());
  EXPECT_EQ(develop_gpu::model_frames_cached(), 1u);
  // A filter mask gives the filter plane.
  rawmask::Mask mask;
  rawmask::Part part;
  part.shape.tag = 1;
  part.shape.radial = {{0.5f, 0.25f}, {0.2f, 0.2f}, 0, 0};
  mask.parts = {part};
  mask.local.values[14] = 40;
  d.masks = {std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{mask})};
  auto filtered = develop_gpu::model_job_driver(p.image, *p.raw, ShotInfo{}, d, nullptr, nullptr);
  ASSERT_TRUE(filtered.ok());
  ASSERT_TRUE(filtered->filter);
  EXPECT_FLOAT_EQ((*filtered->filter)[50 * 200 + 100], 40.0f);
  EXPECT_FLOAT_EQ((*filtered->filter)[0], 0.0f);
  EXPECT_EQ(develop_gpu::model_frames_cached(), 2u);
  // The model made through the frame lives on the shared context.
  auto model = bw::bw_model(ModelKey::of(p.image, *p.raw, ShotInfo{}, d, false), d,
                            develop_gpu::model_steps(p.image, *p.raw, ShotInfo{}, d, nullptr, nullptr));
  ASSERT_TRUE(model.ok());
  ASSERT_TRUE(*model);
  EXPECT_EQ((**model)->context, ctx->generation);
  EXPECT_TRUE((**model)->map);
  // The job's step answers the same frame.
  auto job = develop_gpu::bw_job_frame_step()(*p.raw, ShotInfo{}, d);
  ASSERT_TRUE(job.ok());
  EXPECT_EQ(job->pixels, filtered->pixels);
  EXPECT_EQ(develop_gpu::model_frames_cached(), 2u) << "from the cache";
  EXPECT_EQ(bw::bw_model_cache_size(), 1u);
  gpu::release_cached_resources();
  EXPECT_EQ(develop_gpu::model_frames_cached(), 0u);
  EXPECT_EQ(bw::bw_model_cache_size(), 0u) << "the models' GPU maps are let go with the caches";
}

}  // namespace
