// The wand's and quick selection's releases and previews: traced at working size, back in document
// coordinates, and combined with the selection under the tools' rules.
#include <gtest/gtest.h>

#include <cmath>

#include "selection/quick_select_release.h"
#include "selection/wand_release.h"
#include "shape_fixture.h"
#include "working_image_fixture.h"

using tools_fixture::triples;

namespace {

// 40 x 30 working pixels, a bright patch [10, 20) x [8, 18) on dark.
RgbTriples patch() {
  return triples(40, 30, [](uint64_t x, uint64_t y) {
    const bool in = x >= 10 && x < 20 && y >= 8 && y < 18;
    return in ? PremultipliedRgb{0.9f, 0.8f, 0.2f} : PremultipliedRgb{0.1f, 0.1f, 0.3f};
  });
}

MagicWand picked_wand(float x, float y) {
  auto r = MagicWand::build(patch(), 40, 30, 0.5f);  // the document is 80 x 60
  EXPECT_TRUE(r.ok());
  MagicWand wand = std::move(r).value();
  wand.select_at(x, y, 4.0f);
  return wand;
}

void expect_patch_bounds(const Shape& s) {
  // The patch is [20, 40) x [16, 36) in document pixels; the cut at 0.5 of the softened mask runs within a
  // working pixel of its border.
  ShapeBounds b = Shape::bounds(s);
  EXPECT_NEAR(b.min_x, 20.0f, 2.0f);
  EXPECT_NEAR(b.max_x, 40.0f, 2.0f);
  EXPECT_NEAR(b.min_y, 16.0f, 2.0f);
  EXPECT_NEAR(b.max_y, 36.0f, 2.0f);
}

}  // namespace

TEST(ToolRelease, WandSelectionInDocumentCoordinates) {
  MagicWand wand = picked_wand(30.0f, 26.0f);
  SelectionCommit c = wand_release(wand, std::nullopt, false);
  ASSERT_TRUE(c.changes);
  ASSERT_TRUE(c.selection.has_value());
  expect_patch_bounds(*c.selection);
  std::vector<float> cov = Shape::coverage_f32(*c.selection, 80, 60, 1.0f);
  EXPECT_GT(cov[26 * 80 + 30], 0.99f);
  EXPECT_LT(cov[26 * 80 + 50], 0.01f);
  EXPECT_LT(cov[5 * 80 + 30], 0.01f);

  // Subtracting with no selection changes nothing; with one, the picks are taken from it.
  EXPECT_FALSE(wand_release(wand, std::nullopt, true).changes);
  const Shape all = rect_shape(0, 0, 80, 60);
  SelectionCommit sub = wand_release(wand, all, true);
  ASSERT_TRUE(sub.changes);
  std::vector<float> left = Shape::coverage_f32(*sub.selection, 80, 60, 1.0f);
  EXPECT_LT(left[26 * 80 + 30], 0.01f);
  EXPECT_GT(left[50 * 80 + 70], 0.99f);
  // Adding to a selection keeps both.
  SelectionCommit add = wand_release(wand, rect_shape(60, 40, 70, 50), false);
  std::vector<float> both = Shape::coverage_f32(*add.selection, 80, 60, 1.0f);
  EXPECT_GT(both[26 * 80 + 30], 0.99f);
  EXPECT_GT(both[45 * 80 + 65], 0.99f);

  // A wand whose picks all missed the image traces nothing: no change.
  MagicWand missed = picked_wand(-50.0f, 10.0f);
  EXPECT_FALSE(wand_release(missed, all, false).changes);
}

TEST(ToolRelease, WandPreviewMergesWithThePressCoverage) {
  MagicWand wand = picked_wand(30.0f, 26.0f);
  std::vector<float> none;
  // Adding over no selection outlines the picks; subtracting from none outlines nothing.
  std::vector<Ring> add = wand_preview_rings(wand, none, false);
  ASSERT_FALSE(add.empty());
  EXPECT_TRUE(wand_preview_rings(wand, none, true).empty());
  // Subtracting from everything: the outline of the image's border and of the hole the patch leaves.
  std::vector<float> full(40 * 30, 1.0f);
  std::vector<Ring> hole = wand_preview_rings(wand, full, true);
  EXPECT_EQ(hole.size(), 2u);
  // Points come back in document coordinates: the patch's ring spans about 20 document pixels.
  float min_x = 1e9f, max_x = -1e9f;
  for (const ShapePoint& p : add[0]) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
  }
  EXPECT_NEAR(max_x - min_x, 20.0f, 2.5f);
}

TEST(ToolRelease, QuickSelectionChangedPixelsBecomeTheSelection) {
  auto r = QuickSelect::build(patch(), 40, 30, 0.5f, std::nullopt, 16.0f, false);  // radius 4 working pixels
  ASSERT_TRUE(r.ok());
  QuickSelect q = std::move(r).value();
  q.add_seeds(30.0f, 26.0f);
  q.update();
  ASSERT_FALSE(quick_select_preview_rings(q).empty());
  SelectionCommit c = quick_select_release(q, std::nullopt);
  ASSERT_TRUE(c.changes);
  expect_patch_bounds(*c.selection);

  // A subtracting stroke without a selection changes nothing.
  auto rs = QuickSelect::build(patch(), 40, 30, 0.5f, std::nullopt, 16.0f, true);
  ASSERT_TRUE(rs.ok());
  QuickSelect s = std::move(rs).value();
  s.add_seeds(30.0f, 26.0f);
  s.update();
  EXPECT_TRUE(quick_select_preview_rings(s).empty());
  EXPECT_FALSE(quick_select_release(s, std::nullopt).changes);
  // With one it removes what the stroke took away.
  std::vector<float> full(40 * 30, 1.0f);
  auto rf = QuickSelect::build(patch(), 40, 30, 0.5f, std::span<const float>(full), 16.0f, true);
  ASSERT_TRUE(rf.ok());
  QuickSelect t = std::move(rf).value();
  t.add_seeds(30.0f, 26.0f);
  t.update();
  SelectionCommit sub = quick_select_release(t, rect_shape(0, 0, 80, 60));
  ASSERT_TRUE(sub.changes);
  std::vector<float> left = Shape::coverage_f32(*sub.selection, 80, 60, 1.0f);
  EXPECT_LT(left[26 * 80 + 30], 0.01f);
  EXPECT_GT(left[50 * 80 + 70], 0.99f);
}
