// The map sequence: when it makes a tone map, and when a later development finds the cached one.
#include <gtest/gtest.h>

#include "develop_fixtures.h"
#include "develop_gpu/haze_step.h"
#include "develop_gpu/map_step.h"
#include "gpu/done.h"
#include "gpu/gpu_test_util.h"
#include "gpu/map_cache.h"
#include "gpu/tone_map_record.h"

namespace {

gpu::Result<develop_gpu::DevelopAnalyses> analyses(const devtest::Photo& p, const Develop& d) {
  return develop_gpu::map_sequence(p.image, *p.raw, ShotInfo{}, d, 1.0f);
}

TEST(MapSequence, MadeOnlyWhenNeededAndFoundAgainByItsKey) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto p = devtest::scene(96, 64);
  Develop d = devtest::plain();
  {
    auto a = analyses(p, d);
    ASSERT_TRUE(a.ok());
    EXPECT_FALSE(a->tone_map) << "neutral highlights and shadows";
    d.scan = true;
    d.shadows = 40;
    auto scan = analyses(p, d);
    ASSERT_TRUE(scan.ok());
    EXPECT_FALSE(scan->tone_map) << "a film scan";
    d.scan = false;
  }
  auto first = analyses(p, d);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->tone_map);
  const auto* map = static_cast<const gpu::ToneMap*>(first->tone_map.get());
  EXPECT_EQ(map->context, ctx->generation);
  EXPECT_EQ(first->tone_map_context, ctx->generation);
  EXPECT_EQ(gpu::map_cache_size(), 1u);

  // Settings only later passes read find the same map.
  Develop later = d;
  later.whites = 30;
  later.texture = 20;
  later.noise_luma = 0.5f;
  auto again = analyses(p, later);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->tone_map.get(), first->tone_map.get());
  EXPECT_EQ(again->tone_map_identity, first->tone_map_identity);
  EXPECT_EQ(gpu::map_cache_size(), 1u);

  // The map's own settings make a new one.
  Develop lifted = d;
  lifted.shadows = 70;
  auto other = analyses(p, lifted);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->tone_map);
  EXPECT_NE(other->tone_map.get(), first->tone_map.get());
  EXPECT_NE(other->tone_map_identity, first->tone_map_identity);
  EXPECT_EQ(gpu::map_cache_size(), 2u);
}

// Dehaze brings a haze analysis of this context, and the map is made on the dehazed frame.
TEST(MapSequence, HazeAnalysisAndTheMapOfADehazedFrame) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto p = devtest::scene(96, 64);
  Develop d = devtest::plain();
  d.shadows = 40;
  auto clear = analyses(p, d);
  ASSERT_TRUE(clear.ok());
  EXPECT_FALSE(clear->haze);
  d.dehaze = 60;
  auto hazy = analyses(p, d);
  ASSERT_TRUE(hazy.ok());
  ASSERT_TRUE(hazy->haze);
  EXPECT_EQ(hazy->haze->context, ctx->generation);
  ASSERT_TRUE(hazy->tone_map);
  EXPECT_NE(hazy->tone_map_identity, clear->tone_map_identity);
  EXPECT_NE(hazy->tone_map.get(), clear->tone_map.get());
}

}  // namespace
