// Quick selection: strokes snap to colour edges inside the band around the brush, never beyond it, add and
// subtract, clipped windows at the image border, and the contrast parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "selection/quick_select.h"
#include "working_image_fixture.h"

using tools_fixture::hash01;
using tools_fixture::triples;

namespace {

// A dark image with a bright rectangle [x0, x1) x [y0, y1), a little noise on both.
RgbTriples patch_image(uint64_t w, uint64_t h, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
  return triples(w, h, [=](uint64_t x, uint64_t y) {
    const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
    const float v = (in ? 0.8f : 0.15f) + 0.01f * hash01(x, y);
    return PremultipliedRgb{v, v * 0.9f, v * 0.7f};
  });
}

QuickSelect stroke_state(RgbTriples img, uint64_t w, uint64_t h, float tool_size, bool subtract,
                         const std::vector<float>* coverage = nullptr) {
  std::optional<std::span<const float>> cov;
  if (coverage) cov = std::span<const float>(*coverage);
  auto r = QuickSelect::build(std::move(img), w, h, 1.0f, cov, tool_size, subtract);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

bool in_rect(uint64_t x, uint64_t y, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
  return x >= x0 && x < x1 && y >= y0 && y < y1;
}

}  // namespace

TEST(QuickSelect, ADabSnapsOutToTheEdgesOfItsPatch) {
  // A 20 x 20 patch; the dab's disc (radius 9) lies inside it and its band (b = 8.1) reaches every patch pixel.
  const uint64_t w = 100, h = 90;
  QuickSelect q = stroke_state(patch_image(w, h, 40, 35, 60, 55), w, h, 18.0f, false);
  EXPECT_EQ(q.radius(), 9.0f);
  q.add_seeds(50.0f, 45.0f);
  EXPECT_GT(q.pending(), 0u);
  EXPECT_TRUE(q.update());
  EXPECT_EQ(q.pending(), 0u);
  EXPECT_FALSE(q.update());
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      ASSERT_EQ(q.labels()[y * w + x], in_rect(x, y, 40, 35, 60, 55) ? 1 : 0) << x << "," << y;
}

TEST(QuickSelect, EdgesBeyondTheBandHaveNoEffect) {
  // A uniform area with a strong edge 40 pixels from the dab: the result equals that on the plain image and
  // stays within b of the brushed pixels.
  const uint64_t w = 120, h = 80;
  RgbTriples plain = patch_image(w, h, 0, 0, 0, 0);
  RgbTriples edged = patch_image(w, h, 100, 0, 120, 80);
  QuickSelect a = stroke_state(plain, w, h, 16.0f, false);
  QuickSelect b = stroke_state(edged, w, h, 16.0f, false);
  for (QuickSelect* q : {&a, &b}) {
    q->add_seeds(50.0f, 40.0f);
    q->add_seeds(56.0f, 40.0f);
    q->update();
  }
  EXPECT_EQ(a.labels(), b.labels());
  const float band = std::max(0.9f * 8.0f, 4.0f);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      if (!a.labels()[y * w + x]) continue;
      const float dx = std::max({50.0f - 8.0f - static_cast<float>(x), static_cast<float>(x) - 56.0f - 8.0f, 0.0f});
      const float dy = std::fabs(static_cast<float>(y) + 0.5f - 40.0f) - 8.0f;
      EXPECT_LE(std::hypot(dx, std::max(dy, 0.0f)), band + 2.0f) << x << "," << y;
    }
}

TEST(QuickSelect, SubtractingStrokes) {
  const uint64_t w = 100, h = 90;
  RgbTriples img = patch_image(w, h, 40, 35, 60, 55);
  // Over unselected pixels: nothing changes, and without a selection nothing is selected.
  QuickSelect none = stroke_state(img, w, h, 18.0f, true);
  none.add_seeds(50.0f, 45.0f);
  none.update();
  EXPECT_EQ(none.labels(), std::vector<uint8_t>(w * h, 0));
  EXPECT_EQ(none.changed_plane(), std::vector<float>(w * h, 0.0f));

  // Inside a selection of everything: the brushed area goes and the removal snaps out to the patch's edges.
  std::vector<float> all(w * h, 1.0f);
  QuickSelect q = stroke_state(img, w, h, 18.0f, true, &all);
  EXPECT_EQ(q.label(), 0);
  q.add_seeds(50.0f, 45.0f);
  q.update();
  std::vector<float> changed = q.changed_plane();
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const bool in = in_rect(x, y, 40, 35, 60, 55);
      ASSERT_EQ(q.labels()[y * w + x], in ? 0 : 1) << x << "," << y;
      ASSERT_EQ(changed[y * w + x], in ? 1.0f : 0.0f);
    }
  EXPECT_EQ(q.initial(), std::vector<uint8_t>(w * h, 1));
}

TEST(QuickSelect, AddingKeepsTheSelectionAndTheImageBorderIsNoSink) {
  // A patch in the image's corner, brushed near the corner: the window is clipped to the image and the patch
  // is taken up to its edges, border pixels included.
  const uint64_t w = 80, h = 60;
  std::vector<float> cov(w * h, 0.0f);
  cov[59 * w + 79] = 0.5f;   // the cut is at 0.5
  cov[59 * w + 78] = 0.49f;  // just below
  QuickSelect q = stroke_state(patch_image(w, h, 0, 0, 14, 14), w, h, 16.0f, false, &cov);
  EXPECT_EQ(q.labels()[59 * w + 79], 1);
  EXPECT_EQ(q.labels()[59 * w + 78], 0);
  q.add_seeds(5.0f, 5.0f);
  q.update();
  for (uint64_t y = 0; y < 30; ++y)
    for (uint64_t x = 0; x < 30; ++x)
      ASSERT_EQ(q.labels()[y * w + x], in_rect(x, y, 0, 0, 14, 14) ? 1 : 0) << x << "," << y;
  EXPECT_EQ(q.labels()[59 * w + 79], 1);  // pixels that carry the label stay as they are
}

TEST(QuickSelect, LongStrokesCutSeveralWindowsAndTouchedPixelsAreSeededOnce) {
  // A stroke across 900 pixels of a uniform image: more than one window (limit 384), the labels along the
  // stroke all selected.
  const uint64_t w = 1000, h = 60;
  QuickSelect q = stroke_state(patch_image(w, h, 0, 0, 0, 0), w, h, 10.0f, false);
  for (float x = 30.0f; x <= 930.0f; x += 2.0f) q.add_seeds(x, 30.0f);
  const size_t seeded = q.pending();
  q.add_seeds(30.0f, 30.0f);  // already touched
  EXPECT_EQ(q.pending(), seeded);
  EXPECT_TRUE(q.update());
  for (uint64_t x = 30; x < 930; ++x) ASSERT_EQ(q.labels()[30 * w + x], 1) << x;
  EXPECT_EQ(q.labels()[30 * w + 990], 0);
  EXPECT_EQ(q.labels()[2 * w + 500], 0);  // beyond the band
  // A window given past the image is clipped; an empty one does nothing.
  q.cut_window({990, 50, 5000, 5000}, 4.0f);
  q.cut_window({10, 10, 10, 40}, 4.0f);
}

TEST(QuickSelect, ContrastParameterAndBadInput) {
  // Pairs (0, 1) and (2, 3) of rows 0 and 2 of a 4 x 3 image.
  RgbTriples img = triples(4, 3, [](uint64_t x, uint64_t y) {
    return PremultipliedRgb{x % 2 == 1 && y == 0 ? 0.2f : 0.0f, 0, 0};
  });
  // Two steps of 0.04 and two of 0: mean 0.02, beta 25.
  EXPECT_FLOAT_EQ(quick_select_beta(img, 4, 3), 25.0f);
  EXPECT_EQ(quick_select_beta(img, 1, 12), 50.0f);  // no pair
  EXPECT_FLOAT_EQ(quick_select_beta(triples(4, 1, [](uint64_t, uint64_t) { return PremultipliedRgb{}; }), 4, 1),
                  500000.0f);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float s : {0.0f, nan, -2.0f}) EXPECT_FALSE(QuickSelect::build(img, 4, 3, s, std::nullopt, 10, false).ok());
  EXPECT_FALSE(QuickSelect::build(img, 5, 3, 1.0f, std::nullopt, 10, false).ok());
  std::vector<float> short_cov(5, 1.0f);
  auto bad = QuickSelect::build(img, 4, 3, 1.0f, std::span<const float>(short_cov), 10, false);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), ToolInputError::ShortBuffer);

  // Clicks outside the image, NaN points and a NaN tool size seed nothing (or the smallest brush).
  QuickSelect q = stroke_state(patch_image(30, 20, 0, 0, 0, 0), 30, 20, nan, false);
  EXPECT_EQ(q.radius(), 1.0f);
  for (auto [x, y] : {std::pair{-5.0f, 3.0f}, std::pair{3.0f, 40.0f}, std::pair{nan, 3.0f}, std::pair{1e30f, 1e30f}})
    q.add_seeds(x, y);
  EXPECT_FALSE(q.update());
  // NaN colours make pair weights of the weakest link, never a NaN capacity.
  RgbTriples holes = patch_image(30, 20, 0, 0, 0, 0);
  for (size_t i = 0; i < holes.size(); i += 7) holes[i].r = nan;
  QuickSelect qn = stroke_state(holes, 30, 20, 8.0f, false);
  qn.add_seeds(15.0f, 10.0f);
  EXPECT_TRUE(qn.update());
  EXPECT_EQ(qn.labels()[10 * 30 + 15], 1);
  QuickSelect empty = stroke_state({}, 0, 0, 8.0f, false);
  empty.add_seeds(0, 0);
  EXPECT_FALSE(empty.update());
}

TEST(QuickSelect, AStrokeInsideAFlatDiscTakesTheWholeDisc) {
  // Flat colours, no noise: almost every pair weight is the same, so only the disc's rim can stop the cut.
  // The stroke runs 40 px along the middle of a disc of radius 55; the band (27) reaches the rim everywhere.
  const uint64_t w = 220, h = 200;
  const float cx = 110.0f, cy = 100.0f, radius = 55.0f;
  auto inside = [&](uint64_t x, uint64_t y) {
    return std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy) <= radius;
  };
  RgbTriples img = triples(w, h, [&](uint64_t x, uint64_t y) {
    return inside(x, y) ? PremultipliedRgb{0.85f, 0.1f, 0.1f} : PremultipliedRgb{0.9f, 0.9f, 0.9f};
  });
  QuickSelect q = stroke_state(img, w, h, 60.0f, false);
  for (float x = cx - 20.0f; x <= cx + 20.0f; x += 7.5f) q.add_seeds(x, cy);
  ASSERT_TRUE(q.update());
  uint64_t wrong = 0;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      if ((q.labels()[y * w + x] == 1) != inside(x, y)) ++wrong;
  EXPECT_EQ(wrong, 0u);
}
