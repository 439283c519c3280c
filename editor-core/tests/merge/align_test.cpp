// Exposure alignment: the pyramid's levels and thresholds, the cost of an offset, and the shifts found.
#include <gtest/gtest.h>

#include "hdr_scene.h"
#include "merge/align.h"

using merge::Offset;

namespace {

merge::HdrFrame textured(uint64_t w, uint64_t h, int32_t dx, int32_t dy, float exposure) {
  const auto scene = hdr_scene::make_scene(w, h);
  return hdr_scene::photograph(scene, {exposure, dx, dy});
}

}  // namespace

TEST(ExposureAlign, LevelCountDependsOnlyOnTheSize) {
  struct Case {
    uint64_t w, h, levels, last_w;
  } cases[] = {{2048, 2048, 7, 32}, {2047, 2100, 6, 63}, {60, 40, 1, 60}, {200, 63, 1, 200}, {200, 64, 2, 100}};
  for (const Case& c : cases) {
    merge::HdrFrame f{std::vector<Rgb>(c.w * c.h, Rgb{0.2f, 0.2f, 0.2f}), c.w, c.h, 1};
    const auto p = merge::threshold_pyramid(f, 1, std::nullopt);
    EXPECT_EQ(p.levels.size(), c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(p.levels.back().width, c.last_w) << c.w << "x" << c.h;
    EXPECT_EQ(p.thresholds.size(), c.levels);
  }
}

TEST(ExposureAlign, ThresholdIsTheValidMedianAndCareLeavesOutClippedAndBlack) {
  merge::HdrFrame f{std::vector<Rgb>(70 * 70), 70, 70, 1};
  for (Rgb& p : f.pixels) p = {0.4f, 0.4f, 0.4f};
  f.pixels[0] = {0.1f, 0.1f, 0.1f};
  f.pixels[1] = {0.001f, 0.001f, 0.001f};
  // Two thirds of the sampled pixels are clipped: counted, they would make the median.
  for (size_t i = 7; i < f.pixels.size(); i += 7)
    if (i % 21 != 0) f.pixels[i] = {0.98f, 0.98f, 0.98f};
  const auto p = merge::threshold_pyramid(f, 1, std::nullopt);
  EXPECT_FLOAT_EQ(p.thresholds[0], std::pow(0.4f, 0.45454544f));
  EXPECT_EQ(p.levels.size(), 2u);
  const auto& l = p.levels[0];
  EXPECT_EQ(l.care[0], 1);  // 0.1: far below
  EXPECT_EQ(l.bits[0], 0);
  EXPECT_EQ(l.care[1], 0);  // nearly black
  EXPECT_EQ(l.care[7], 0);  // clipped
  EXPECT_EQ(l.bits[7], 1);
  EXPECT_EQ(l.care[3], 0);  // 0.4 lies on the threshold
  // Given thresholds are used as they are; a short list gives 0 beyond its end.
  const auto q = merge::threshold_pyramid(f, 1, std::vector<float>{0.5f});
  EXPECT_EQ(q.thresholds, (std::vector<float>{0.5f, 0.0f}));
}

TEST(ExposureAlign, CostCountsDisagreementsWhereBothCare) {
  merge::ThresholdLevel a{{1, 0, 1, 0}, 4, 1, {1, 1, 1, 0}};
  merge::ThresholdLevel b{{0, 0, 1, 1}, 4, 1, {1, 1, 1, 1}};
  const auto c = merge::bitmap_cost(a, b, 0, 0);
  EXPECT_EQ(c.differing, 1u);
  EXPECT_EQ(c.compared, 3u);
  const auto shifted = merge::bitmap_cost(a, b, 1, 0);  // reference x against frame x + 1
  EXPECT_EQ(shifted.differing, 2u);                      // the last reference pixel has no partner
  EXPECT_EQ(shifted.compared, 3u);
  EXPECT_TRUE(std::isinf(merge::bitmap_cost(a, b, 9, 0).cost()));
}

TEST(ExposureAlign, FindsTheShiftOfEachPhoto) {
  struct Case {
    uint64_t w, h;
    int32_t dx, dy;
    float exposure;
    Offset want;
  } cases[] = {
      {400, 300, 12, -5, 1, {12, -5}},    // same exposure, textured scene
      {400, 300, -7, 9, 4, {-7, 9}},      // two stops brighter
      {400, 300, 0, 0, 0.25f, {0, 0}},    // identical but for exposure
      {60, 40, 1, -1, 1, {1, -1}},        // a single level reaches one pixel
      {60, 40, 3, 0, 1, {1, 0}},          // and no further
  };
  for (const Case& c : cases) {
    const std::vector<merge::HdrFrame> frames = {textured(c.w, c.h, 0, 0, 1.0f / 64),
                                                 textured(c.w, c.h, c.dx, c.dy, c.exposure / 64)};
    const auto o = merge::align_exposures(frames, 0, std::vector<float>{1, c.exposure});
    EXPECT_EQ(o[0], (Offset{0, 0}));
    EXPECT_EQ(o[1], c.want) << c.dx << "," << c.dy;
  }
}

TEST(ExposureAlign, BlackPhotoStaysInPlace) {
  const std::vector<merge::HdrFrame> frames = {textured(200, 100, 0, 0, 1.0f / 64),
                                               {std::vector<Rgb>(200 * 100, Rgb{0.002f, 0.002f, 0.002f}), 200, 100, 0}};
  EXPECT_EQ(merge::align_exposures(frames, 0, std::vector<float>{1, 1})[1], (Offset{0, 0}));
}
