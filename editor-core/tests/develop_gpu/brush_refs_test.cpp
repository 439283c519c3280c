// Auto-masked brushes: the references measured on the reduced frame, their cache, and strokes that paint only
// where the light looks like the light under their path.
#include <gtest/gtest.h>

#include <cmath>

#include "develop_fixtures.h"
#include "develop_gpu/brush_refs.h"
#include "develop_gpu/driver.h"
#include "gpu/done.h"
#include "gpu/gpu_test_util.h"

namespace {

// Builds one mask holding one brush part with a single auto-masked stroke at full flow and
// density. `kind` indexes the mask's local adjustment values unchecked, so it must be in range;
// the tests here pass 2.
rawmask::Masks auto_stroke(std::vector<rawmask::Point> points, float r, size_t kind, float value) {
  rawmask::Stroke s;
  s.points = std::move(points);
  s.r = r;
  s.flow = 1;
  s.density = 1;
  s.automatic = true;
  rawmask::Part b;
  b.shape.tag = 2;
  b.shape.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(std::vector<rawmask::Stroke>{s});
  rawmask::Mask m;
  m.parts = {b};
  m.local.values[kind] = value;
  return {std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{m})};
}

TEST(BrushRefs, MeasuredOnceAndKeptForTwoFrames) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // The cache counts asserted below include whatever is already held, so the test has to start
  // from an empty cache.
  gpu::release_cached_resources();
  auto p = devtest::photo(80, 60, [](uint64_t, uint64_t) { return Rgb{0.2f, 0.3f, 0.1f}; });
  Develop d = devtest::plain();
  std::vector<rawmask::Point> many;
  // The x positions repeat after 700 points, yet a repeated point still gets its own reference:
  // 1500 points fill one row of 1024 and 476 places of the next.
  for (int i = 0; i < 1500; ++i) many.push_back({0.001f * static_cast<float>(i % 700), 0.2f});
  d.masks = auto_stroke(many, 0.05f, 2, 1);
  auto refs = develop_gpu::brush_refs_pass(p.image, *p.raw, ShotInfo{}, d);
  ASSERT_TRUE(refs.ok());
  ASSERT_TRUE(*refs);
  ASSERT_EQ((**refs)->size(), 1500u) << "1024 columns and a second row";
  for (const auto& r : ***refs) {
    // A reference is the log2 of the channel sum, here 0.2 + 0.3 + 0.1 = 0.6, then red's and
    // blue's shares of that sum. The photo is uniform, so every point must measure the same.
    ASSERT_NEAR(r[0], std::log2(0.6f), 1e-4f);
    ASSERT_NEAR(r[1], 0.2f / 0.6f, 1e-5f);
    ASSERT_NEAR(r[2], 0.1f / 0.6f, 1e-5f);
  }
  EXPECT_EQ(develop_gpu::brush_refs_cached(), 1u);
  auto again = develop_gpu::brush_refs_pass(p.image, *p.raw, ShotInfo{}, d);
  ASSERT_TRUE(again.ok());
  // This compares pointers, not values: a hit hands back the very same list.
  EXPECT_EQ(**again, **refs) << "the same points on the same frame hit";
  for (float x : {0.3f, 0.4f, 0.5f}) {
    Develop moved = d;
    moved.masks = auto_stroke({{x, 0.2f}}, 0.05f, 2, 1);
    ASSERT_TRUE(develop_gpu::brush_refs_pass(p.image, *p.raw, ShotInfo{}, moved).ok());
  }
  // Four different point sets have been measured by now, but only two entries remain.
  EXPECT_EQ(develop_gpu::brush_refs_cached(), 2u);
  Develop scan = d;
  scan.scan = true;
  auto none = develop_gpu::brush_refs_pass(p.image, *p.raw, ShotInfo{}, scan);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none) << "film scans have no references";
}

TEST(BrushRefs, AutoStrokePaintsOnlyLikeLight) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // Dark left, more than a stop brighter on the right.
  auto p = devtest::photo(96, 64, [](uint64_t x, uint64_t) {
    // The step is log2(0.1 / 0.04), about 1.3 stops. Both sides are neutral, so brightness alone
    // tells them apart.
    const float v = x < 48 ? 0.04f : 0.1f;
    return Rgb{v, v, v};
  });
  const Develop plain = devtest::plain();
  auto base = develop_gpu::develop_on_gpu(p.image, *p.raw, ShotInfo{}, plain, 1, Space::Srgb);
  ASSERT_TRUE(base.ok());
  Develop d = plain;
  // Painted on the dark side, wide enough to cross into the bright side.
  d.masks = auto_stroke({{0.3f, 0.33f}}, 0.25f, 2, 1);
  auto out = develop_gpu::develop_on_gpu(p.image, *p.raw, ShotInfo{}, d, 1, Space::Srgb);
  ASSERT_TRUE(out.ok());
  EXPECT_GT(out->raster.pixel_at(30, 32).g, base->raster.pixel_at(30, 32).g + 1000) << "like light is painted";
  EXPECT_NEAR(out->raster.pixel_at(50, 32).g, base->raster.pixel_at(50, 32).g, 300) << "unlike light is not";
  // The same stroke without the auto mask paints both sides.
  rawmask::Masks plain_stroke = auto_stroke({{0.3f, 0.33f}}, 0.25f, 2, 1);
  // The lists are shared and const, and a copied mask still points at the same strokes, so both
  // levels are copied before the flag changes.
  auto list = std::make_shared<std::vector<rawmask::Mask>>(*plain_stroke.list);
  auto strokes = std::make_shared<std::vector<rawmask::Stroke>>(*(*list)[0].parts[0].shape.brush.strokes);
  (*strokes)[0].automatic = false;
  (*list)[0].parts[0].shape.brush.strokes = strokes;
  d.masks = {list};
  auto both = develop_gpu::develop_on_gpu(p.image, *p.raw, ShotInfo{}, d, 1, Space::Srgb);
  ASSERT_TRUE(both.ok());
  EXPECT_GT(both->raster.pixel_at(50, 32).g, base->raster.pixel_at(50, 32).g + 1000);
}

}  // namespace
