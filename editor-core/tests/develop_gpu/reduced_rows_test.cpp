// The photo brought down once for all the reduced frames of a development: the haze frame, the tone map's frame
// and the black-and-white model's frame share one reduction, and the shared rows keep the last two sizes.
#include <gtest/gtest.h>

#include "develop_fixtures.h"
#include "develop_gpu/haze_step.h"
#include "develop_gpu/map_step.h"
#include "develop_gpu/reduced_rows.h"
#include "gpu/done.h"
#include "gpu/gpu_test_util.h"
#include "gpu/gpu_testing.h"

namespace {

uint64_t reductions() { return gpu::testing::reductions_made(); }

TEST(ReducedRows, SharedByFingerprintAndSizeAndKeptForTwoSizes) {
  gpu::testing::install();
  const auto a = devtest::scene(40, 30), b = devtest::scene(41, 30);
  const uint64_t before = reductions();
  const auto first = develop_gpu::reduced_linear_rows(a.image, 20, 15);
  ASSERT_EQ(first->size(), 20u * 15u);
  EXPECT_EQ(*first, a.image.at_size(20, 15)) << "the rows of the plain reduction";
  EXPECT_EQ(develop_gpu::reduced_linear_rows(a.image, 20, 15).get(), first.get()) << "a hit shares the rows";
  EXPECT_EQ(reductions() - before, 1u);

  struct Ask {
    const devtest::Photo* photo;
    uint64_t w, h;
    bool made;
    const char* what;
  };
  const Ask asks[] = {
      {&a, 10, 8, true, "another size of the same photo"},
      {&a, 20, 15, false, "the first size is still kept"},
      {&b, 20, 15, true, "another photo at the same size"},
      {&a, 20, 15, true, "the oldest of three fell out (a hit does not move an entry)"},
      {&b, 20, 15, false, "the newest two stay"},
  };
  for (const Ask& k : asks) {
    const uint64_t n = reductions();
    const auto rows = develop_gpu::reduced_linear_rows(k.photo->image, k.w, k.h);
    EXPECT_EQ(rows->size(), k.w * k.h) << k.what;
    EXPECT_EQ(reductions() - n, k.made ? 1u : 0u) << k.what;
  }
  EXPECT_EQ(develop_gpu::reduced_rows_kept(), 2u);
  // Rows handed out outlive their entry.
  EXPECT_EQ(*first, a.image.at_size(20, 15));
}

// One development that needs the haze model, the black-and-white model and the tone map reduces the photo once
// (a frame larger than the reduced side: every frame starts from the same halved rows); their later changes
// that rebuild the frames reduce nothing more.
TEST(ReducedRows, OneReductionForTheHazeMapAndBlackAndWhiteFrames) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  const auto p = devtest::scene(2100, 24);
  Develop d = devtest::plain();
  d.dehaze = 30;
  d.shadows = 40;
  d.bw = Bw::of_kind(BwKind::Classic);
  uint64_t n = reductions();
  auto a = develop_gpu::map_sequence(p.image, *p.raw, ShotInfo{}, d, 1.0f);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(a->haze);
  ASSERT_TRUE(a->tone_map);
  ASSERT_TRUE(a->bw);
  EXPECT_EQ(a->haze->model->width, 1024u) << "the halved rows shrunk to the haze frame";
  EXPECT_EQ(reductions() - n, 1u);

  // A new exposure misses the haze, model and map caches, yet the reduced photo is the same.
  n = reductions();
  d.exposure = 0.5f;
  auto b = develop_gpu::map_sequence(p.image, *p.raw, ShotInfo{}, d, 1.0f);
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE(b->haze);
  EXPECT_NE(b->haze.get(), a->haze.get());
  EXPECT_EQ(reductions() - n, 0u);

  // Another photo is reduced again.
  const auto q = devtest::scene(2101, 24);
  n = reductions();
  ASSERT_TRUE(develop_gpu::map_sequence(q.image, *q.raw, ShotInfo{}, d, 1.0f).ok());
  EXPECT_EQ(reductions() - n, 1u);
  gpu::release_cached_resources();
}

}  // namespace
