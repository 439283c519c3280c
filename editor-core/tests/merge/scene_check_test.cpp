// The exposure merge refuses photos that do not show one scene, told by the alignment's own bitmaps, and still
// merges brackets of one scene however they were shot: shifted, with something moving, with alignment off.
#include <gtest/gtest.h>

#include <cmath>

#include "hdr_scene.h"
#include "merge/align.h"
#include "merge/hdr_merge.h"

namespace {

using hdr_scene::Shot;
using K = merge::MergeError::Kind;

// Another scene of the same kind and size: other blocks and texture, no sun, no flat patches.
hdr_scene::Scene other_scene(uint64_t w, uint64_t h) {
  hdr_scene::Scene s{w, h, std::vector<float>(w * h)};
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) s.radiance[y * w + x] = hdr_scene::radiance_at(x + 5003, y + 3001, w * 100, h * 100);
  return s;
}

std::vector<merge::HdrFrame> joined(std::vector<merge::HdrFrame> a, std::vector<merge::HdrFrame> b) {
  for (auto& f : b) a.push_back(std::move(f));
  return a;
}

}  // namespace

TEST(HdrSceneCheck, PhotosOfTwoScenesAreRefusedAndBracketsOfOneMerge) {
  constexpr uint64_t W = 320, H = 256;
  const auto scene = hdr_scene::make_scene(W, H);
  const auto other = other_scene(W, H);
  Shot moving{1.0f / 4};
  moving.object_x = 40;
  moving.object_y = 60;
  moving.object_side = 110;  // about a seventh of the frame changes
  moving.object = 0.5f;
  struct Case {
    const char* name;
    std::vector<merge::HdrFrame> frames;
    bool one_scene;
  } cases[] = {
      {"bracket", hdr_scene::bracket(scene, {{1.0f / 16}, {1.0f / 64}, {1.0f / 4}}), true},
      {"hand-held bracket",
       hdr_scene::bracket(scene, {{1.0f / 16}, {1.0f / 64, 7, -4}, {1.0f / 4, -11, 9}, {1.0f / 256, 2, 13}}), true},
      {"something moves", hdr_scene::bracket(scene, {{1.0f / 16}, moving, {1.0f / 64}}), true},
      {"no exposure metadata", hdr_scene::bracket(scene, {{1.0f / 16, 0, 0, false}, {1.0f / 4, 0, 0, false}}), true},
      {"two scenes, same exposure",
       joined(hdr_scene::bracket(scene, {{1.0f / 16}}), hdr_scene::bracket(other, {{1.0f / 16}})), false},
      {"two scenes, two exposures",
       joined(hdr_scene::bracket(scene, {{1.0f / 16}}), hdr_scene::bracket(other, {{1.0f / 4}})), false},
      {"one photo of another scene in a bracket",
       joined(hdr_scene::bracket(scene, {{1.0f / 16}, {1.0f / 64}}), hdr_scene::bracket(other, {{1.0f / 4}})), false},
  };
  for (const Case& c : cases) {
    for (bool align : {true, false}) {
      auto progress = merge::MergeProgress::create();
      auto m = merge::merge_exposures(c.frames, align, merge::GhostLevel::Medium, *progress, 0, 1);
      if (c.one_scene) {
        EXPECT_TRUE(m) << c.name << (align ? " aligned" : " unaligned") << ": " << merge::error_key(m.error());
      } else {
        ASSERT_FALSE(m) << c.name << (align ? " aligned" : " unaligned");
        EXPECT_EQ(m.error().kind, K::Scene) << c.name;
        EXPECT_STREQ(merge::error_key(m.error()), "merge.err.scene");
      }
    }
  }
}

// Ten photos a stop apart, each held a little off: measured before they are lined up, the gain of a photo next
// to the reference leans towards 1 where the fine blocks fall on other blocks, and its search went so far astray
// that the bracket was refused as two scenes. Lined up from the exposures' ratios first, it merges; most photos
// land where they were held (the search's accuracy is the alignment tests' matter).
TEST(HdrSceneCheck, TenHandHeldPhotosAStopApartAreOneScene) {
  const uint64_t w = 768, h = 512;
  const auto scene = hdr_scene::make_scene(w, h);
  std::vector<Shot> ten;
  for (int k = 0; k < 10; ++k) ten.push_back({std::exp2(float(k) - 4.5f) / 16.0f, (k * 7) % 5 - 2, (k * 3) % 5 - 2});
  const auto frames = hdr_scene::bracket(scene, ten);
  auto progress = merge::MergeProgress::create();
  auto m = merge::merge_exposures(frames, true, merge::GhostLevel::Medium, *progress, 0, 1);
  ASSERT_TRUE(m) << merge::error_key(m.error());
  int held = 0;
  for (int k = 0; k < 10; ++k) {
    const merge::Offset want{ten[size_t(k)].dx - ten[m->reference].dx, ten[size_t(k)].dy - ten[m->reference].dy};
    held += m->offsets[size_t(k)] == want;
  }
  EXPECT_GE(held, 8);
}

TEST(HdrSceneCheck, DisagreementIsMeasuredWhereTheSearchLinesThePhotosUp) {
  const auto scene = hdr_scene::make_scene(320, 256);
  const auto other = other_scene(320, 256);
  const auto same = hdr_scene::bracket(scene, {{1.0f / 16}, {1.0f / 16, 9, -6}});
  const auto two = joined(hdr_scene::bracket(scene, {{1.0f / 16}}), hdr_scene::bracket(other, {{1.0f / 16}}));
  const std::vector<float> gains = {1, 1};
  std::vector<merge::BitmapCost> costs;
  EXPECT_EQ(merge::align_exposures(same, 0, gains, &costs)[1], (merge::Offset{9, -6}));
  ASSERT_EQ(costs.size(), 2u);
  EXPECT_EQ(costs[0].compared, 0u);  // the reference itself
  EXPECT_GT(costs[1].compared, 1000u);
  EXPECT_LT(costs[1].cost(), 0.1);
  EXPECT_TRUE(merge::same_scene(costs[1]));
  (void)merge::align_exposures(two, 0, gains, &costs);
  EXPECT_GT(costs[1].cost(), 0.4);
  EXPECT_FALSE(merge::same_scene(costs[1]));
  // Too few compared pixels (a clipped or black photo) cannot tell: never refused for that.
  EXPECT_TRUE(merge::same_scene(merge::BitmapCost{150, 150}));
  EXPECT_FALSE(merge::same_scene(merge::BitmapCost{300, 600}));
}
