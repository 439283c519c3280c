// The lens questions a driver asks before developing, answered with the real lens step on the GPU and kept in
// their cache.
#include <cmath>
#include <vector>

#include "develop/lens_answers.h"
#include "develop_gpu/lens_step.h"
#include "gpu_test_util.h"

namespace {


// The drivers' GPU lens step over RGB rows, counting its calls.
lens::CorrectFrame gpu_correct(const gpu::ContextRef&, const Develop& d, int* calls) {
  return [correct = develop_gpu::gpu_correct_frame(d), calls](const std::vector<Rgb>& rows, uint64_t w, uint64_t h,
                                                               const lens::Geometry& g) {
    ++*calls;
    return correct(rows, w, h, g);
  };
}

TEST(LensAnswers, ReachAndChangesAreMeasuredOnceAndKeptApart) {
  GPU_CONTEXT_OR_SKIP(ctx);
  lens::clear_lens_answers();
  EXPECT_EQ(lens::reach_test_size(6000, 4000), (std::pair<uint64_t, uint64_t>{512, 341}));
  EXPECT_EQ(lens::reach_test_size(300, 20), (std::pair<uint64_t, uint64_t>{300, 20}));
  EXPECT_EQ(lens::reach_test_size(4000, 4), (std::pair<uint64_t, uint64_t>{512, 8}));
  ShotInfo shot;
  Develop plain;
  int calls = 0;
  // Nothing to correct: the test frames come back as they went, the reach is the sampling's own pixel.
  auto still = lens::lens_reach(shot, plain, {}, 6000, 4000, gpu_correct(ctx, plain, &calls));
  ASSERT_TRUE(still.ok());
  EXPECT_EQ(*still, 15u);  // ceil(1 x 6000 / 512) + 3
  EXPECT_FALSE(lens::lens_changes_image(shot, plain, {}, 6000, 4000));
  EXPECT_EQ(lens::lens_answer_count(), 2u) << "the two questions of one photo are two entries";
  // A manual distortion moves the corners: a larger reach, measured once.
  Develop bent;
  bent.distortion = 2;  // k = -0.3: the corners sample 30 % nearer the centre
  calls = 0;
  auto far = lens::lens_reach(shot, bent, {}, 6000, 4000, gpu_correct(ctx, bent, &calls));
  ASSERT_TRUE(far.ok());
  EXPECT_EQ(calls, 3);
  // About 0.3 of half the diagonal at full size.
  EXPECT_GT(*far, 900u);
  EXPECT_LT(*far, 1300u);
  auto again = lens::lens_reach(shot, bent, {}, 6000, 4000, gpu_correct(ctx, bent, &calls));
  EXPECT_EQ(calls, 3) << "answered from the cache";
  EXPECT_EQ(*again, *far);
  EXPECT_TRUE(lens::lens_changes_image(shot, bent, {}, 6000, 4000));
  // A failed correction is passed on and not kept.
  auto failing = [](const std::vector<Rgb>&, uint64_t, uint64_t, const lens::Geometry&) -> gpu::Result<std::vector<Rgb>> {
    return fail(gpu::GpuDevelopError::Failed);
  };
  Develop other;
  other.ca_red = 50;
  const size_t before = lens::lens_answer_count();
  auto failed = lens::lens_reach(shot, other, {}, 600, 400, failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), gpu::GpuDevelopError::Failed);
  EXPECT_EQ(lens::lens_answer_count(), before);
  // Distinct questions beyond eight push out the oldest.
  for (int i = 0; i < 10; ++i) lens::lens_changes_image(shot, plain, {}, 100 + i, 100);
  EXPECT_EQ(lens::lens_answer_count(), 8u);
  calls = 0;
  (void)lens::lens_reach(shot, plain, {}, 6000, 4000, gpu_correct(ctx, plain, &calls));
  EXPECT_EQ(calls, 3) << "the first answer was pushed out";
  lens::clear_lens_answers();
}

}  // namespace
