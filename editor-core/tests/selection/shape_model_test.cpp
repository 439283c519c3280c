/*
 * Checks the geometry-free rules of Shape with small hand-worked cases: bounds, clipping to a
 * plane, emptiness, building from rings, combining, and committing a new shape to an existing
 * selection. Larger tests loop over a table of cases, and a label or trace message names the
 * failing row. Results are compared exactly, since the expected values follow directly from the
 * inputs. The combine and commit tests look at the structure of the resulting group, not at
 * rasterised pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "selection/shape_fixture.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// Gives no value when the shape covers no pixel of the plane, which is 10 x 10 unless a test
// passes another size.
std::optional<PixelRect> pb(const Shape& s, uint64_t w = 10, uint64_t h = 10) { return Shape::pixel_bounds(s, w, h); }

}  // namespace

TEST(ShapeModel, BoundsOfEveryVariant) {
  struct Case {
    const char* what;
    Shape shape;
    ShapeBounds want;
  };
  Shape::Polygons twin;
  // The rings span x 1..5, y 2..6 and x -3..1, y 0..9, so the union is -3, 0, 5, 9, with each side
  // taken from whichever ring reaches further.
  twin.rings = {{{1, 2}, {5, 2}, {5, 6}}, {{-3, 0}, {0, 9}, {1, 1}}};
  Shape polys;
  polys.v = twin;
  // NaN is skipped per coordinate, not per point: {NaN, 50} still raises max_y to 50 and {4, NaN}
  // still raises max_x to 4. A feather of width 10 widens the bounds by 12.5 outward, by 7.5
  // centred and not at all inward. Subtracted items add nothing to a group's bounds, while an
  // added inverted item makes them unbounded.
  const Case cases[] = {
      {"rect as stored", rect_shape(1, 2, 3, 4), {1, 2, 3, 4}},
      {"polygon skips NaN coordinates", polygon_shape({{0, 0}, {NaN, 50}, {4, NaN}, {2, 3}}), {0, 0, 4, 50}},
      {"polygon without points", polygon_shape({}), EMPTY_BOUNDS},
      {"polygons union", polys, {-3, 0, 5, 9}},
      {"group of subtracted items only", group_shape({{rect_shape(0, 0, 5, 5), true}}), EMPTY_BOUNDS},
      {"group with added inverted item", group_shape({{rect_shape(0, 0, 5, 5, true), false}}), UNBOUNDED},
      {"group without items", group_shape({}), EMPTY_BOUNDS},
      {"outward feather", Shape::feather(rect_shape(0, 0, 100, 50), 10, FeatherSide::Outward), {-12.5, -12.5, 112.5, 62.5}},
      {"centered feather", Shape::feather(rect_shape(0, 0, 100, 50), 10, FeatherSide::Centered), {-7.5, -7.5, 107.5, 57.5}},
      {"inward feather", Shape::feather(rect_shape(0, 0, 100, 50), 10, FeatherSide::Inward), {0, 0, 100, 50}},
      {"feather of inverted", Shape::feather(rect_shape(0, 0, 100, 50, true), 10, FeatherSide::Inward), UNBOUNDED},
  };
  for (const Case& c : cases) {
    const ShapeBounds b = Shape::bounds(c.shape);
    EXPECT_EQ(b.min_x, c.want.min_x) << c.what;
    EXPECT_EQ(b.min_y, c.want.min_y) << c.what;
    EXPECT_EQ(b.max_x, c.want.max_x) << c.what;
    EXPECT_EQ(b.max_y, c.want.max_y) << c.what;
  }
}

TEST(ShapeModel, PixelBoundsClipAndSaturate) {
  // Minimums round down and maximums round up, so a sliver inside one pixel still claims that
  // pixel: 0.2..0.3 becomes 0..1.
  EXPECT_EQ(pb(rect_shape(0.2f, 0.2f, 0.3f, 0.3f)), (PixelRect{0, 0, 1, 1}));
  // Rounding comes with clipping to the plane: x -5..3.5 gives 0..4, and y -5..20 gives 0..10.
  EXPECT_EQ(pb(rect_shape(-5, -5, 3.5f, 20)), (PixelRect{0, 0, 4, 10}));
  // An inverted shape reaches everywhere outside itself, so its small extent is ignored and the
  // whole plane is returned.
  EXPECT_EQ(pb(ellipse_shape(2, 2, 3, 3, true)), (PixelRect{0, 0, 10, 10}));
  EXPECT_EQ(pb(group_shape({{rect_shape(1, 1, 2, 2, true), false}})), (PixelRect{0, 0, 10, 10}));
  EXPECT_FALSE(pb(group_shape({{rect_shape(1, 1, 5, 5), true}})));
  EXPECT_FALSE(pb(rect_shape(20, 20, 30, 30)));                 // wholly outside
  EXPECT_FALSE(pb(rect_shape(NaN, NaN, NaN, NaN)));             // NaN converts to 0 on both ends
  // Values far beyond the integer range must saturate at the plane's edges, because converting
  // such a float directly to an integer is undefined in C++.
  EXPECT_EQ(pb(rect_shape(-INF, -1e30f, 1e30f, INF)), (PixelRect{0, 0, 10, 10}));
  EXPECT_FALSE(pb(rect_shape(1e30f, 1e30f, INF, INF)));         // starts past the plane
  EXPECT_FALSE(pb(rect_shape(0, 0, 5, 5), 0, 0));               // zero-size plane
}

// A shape counts as empty when its extent is under one pixel in either direction, whatever area it
// really covers. The diagonal line has no area but spans 10 x 10, so it is not empty, and the
// all-zero mask is not empty because its samples play no part. A shape's own invert is ignored,
// yet an inverted empty shape inside a group or feather makes the outer shape non-empty.
TEST(ShapeModel, EmptinessLooksAtExtentOnly) {
  struct Case {
    const char* what;
    Shape shape;
    bool empty;
  };
  RasterU16 zeros = RasterU16::new_constant_plane(8, 8, 0);
  Shape::Polygons none;
  Shape no_rings;
  no_rings.v = none;
  const Case cases[] = {
      {"rect 0.9 wide", rect_shape(0, 0, 0.9f, 5), true},
      {"rect 1 wide", rect_shape(0, 0, 1, 1), false},
      {"reversed rect", rect_shape(5, 5, 0, 0), true},
      {"NaN rect", rect_shape(0, 0, NaN, 5), true},
      {"inverted empty rect still empty", rect_shape(0, 0, 0, 0, true), true},
      {"two-point ring", polygon_shape({{0, 0}, {9, 9}}), true},
      {"horizontal collinear", polygon_shape({{0, 1}, {5, 1}, {9, 1}}), true},
      {"diagonal collinear", polygon_shape({{0, 0}, {5, 5}, {10, 10}}), false},
      {"polygons without rings", no_rings, true},
      {"group without items", group_shape({}), true},
      {"group of subtracted", group_shape({{rect_shape(0, 0, 9, 9), true}}), true},
      {"group with added inverted empty", group_shape({{rect_shape(0, 0, 0, 0, true), false}}), false},
      {"group with empty and full", group_shape({{rect_shape(0, 0, 0, 0), false}, {rect_shape(0, 0, 2, 2), false}}), false},
      {"mask of zeros", mask_shape(zeros), false},
      {"feather of empty", Shape::feather(rect_shape(0, 0, 0.5f, 0.5f), 4, FeatherSide::Outward), true},
      {"feather of inverted empty", Shape::feather(rect_shape(0, 0, 0.5f, 0.5f, true), 4, FeatherSide::Outward), false},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape::is_empty(c.shape), c.empty) << c.what;
}

TEST(ShapeModel, FromRingsDropsShortRings) {
  const Ring two{{0, 0}, {1, 1}}, three{{0, 0}, {4, 0}, {0, 4}};
  // The two-point ring is dropped before the variant is chosen, so a single survivor becomes a
  // Polygon rather than a Polygons of one ring.
  std::optional<Shape> one = Shape::from_rings({two, three});
  ASSERT_TRUE(one);
  ASSERT_TRUE(std::holds_alternative<Shape::Polygon>(one->v));
  EXPECT_EQ(std::get<Shape::Polygon>(one->v).points.size(), 3u);
  EXPECT_FALSE(one->invert);
  EXPECT_FALSE(Shape::from_rings({two, two}));
  EXPECT_FALSE(Shape::from_rings({}));
  // Two survivors give a Polygons; duplicates are kept, as both copies of the same ring are
  // counted.
  std::optional<Shape> many = Shape::from_rings({three, two, three});
  ASSERT_TRUE(many && std::holds_alternative<Shape::Polygons>(many->v));
  EXPECT_EQ(std::get<Shape::Polygons>(many->v).rings.size(), 2u);
}

TEST(ShapeModel, CombineAppendsToPlainGroupsOnly) {
  // Neither operand is a group, so both become items of a new one; the next call finds a group
  // that is not inverted and appends to it.
  Shape g = Shape::combine(rect_shape(0, 0, 4, 4), rect_shape(2, 2, 6, 6), false);
  g = Shape::combine(std::move(g), rect_shape(5, 5, 9, 9), true);
  ASSERT_TRUE(std::holds_alternative<Shape::Group>(g.v));
  const auto& items = std::get<Shape::Group>(g.v).items;
  ASSERT_EQ(items.size(), 3u);  // repeated strokes stay one flat group
  EXPECT_FALSE(items[0].subtract);
  EXPECT_TRUE(items[2].subtract);

  // An inverted group can't simply be extended: its invert covers all its items and would flip the
  // appended one too. It must become the first item of a new, uninverted group and keep its own
  // flag.
  Shape inverted = g.clone();
  inverted.invert = true;
  Shape wrapped = Shape::combine(std::move(inverted), rect_shape(0, 0, 1, 1), false);
  ASSERT_TRUE(std::holds_alternative<Shape::Group>(wrapped.v));
  const auto& outer = std::get<Shape::Group>(wrapped.v).items;
  ASSERT_EQ(outer.size(), 2u);
  EXPECT_TRUE(outer[0].shape.front().invert);
  EXPECT_FALSE(wrapped.invert);
}

TEST(ShapeModel, CommitRuleForEveryModeAndSelection) {
  const Shape fresh = rect_shape(2, 2, 6, 6);
  // Only 0.5 wide, hence empty under the one-pixel rule although it is 4 tall.
  const Shape empty = rect_shape(2, 2, 2.5f, 6);
  const std::optional<Shape> none;
  const std::optional<Shape> old = rect_shape(0, 0, 4, 4);
  const std::optional<Shape> inverted = rect_shape(0, 0, 4, 4, true);
  // The Group2 values stand for a group of the old selection followed by the new shape, which is
  // added, subtracted, or subtracted after inversion.
  enum class Want { Unchanged, Cleared, Fresh, Group2Add, Group2Sub, Group2Inter };
  struct Case {
    SelMode mode;
    const std::optional<Shape>* current;
    bool empty_new;
    Want want;
  };
  // An empty new shape clears the selection only in New mode, and only if there is one to clear.
  // Subtract and Intersect need an existing selection, whereas Add without one takes the new shape
  // as it is.
  const Case cases[] = {
      {SelMode::New, &none, false, Want::Fresh},         {SelMode::New, &old, false, Want::Fresh},
      {SelMode::New, &old, true, Want::Cleared},         {SelMode::New, &none, true, Want::Unchanged},
      {SelMode::Add, &none, false, Want::Fresh},         {SelMode::Add, &old, false, Want::Group2Add},
      {SelMode::Add, &inverted, false, Want::Group2Add}, {SelMode::Add, &old, true, Want::Unchanged},
      {SelMode::Subtract, &none, false, Want::Unchanged}, {SelMode::Subtract, &old, false, Want::Group2Sub},
      {SelMode::Subtract, &inverted, false, Want::Group2Sub}, {SelMode::Subtract, &old, true, Want::Unchanged},
      {SelMode::Intersect, &none, false, Want::Unchanged}, {SelMode::Intersect, &old, false, Want::Group2Inter},
      {SelMode::Intersect, &inverted, false, Want::Group2Inter}, {SelMode::Intersect, &old, true, Want::Unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " current " << bool(*c.current) << " empty "
                                      << c.empty_new);
    SelectionCommit r = commit_shape(*c.current, c.empty_new ? empty : fresh, c.mode);
    switch (c.want) {
      case Want::Unchanged:
        EXPECT_FALSE(r.changes);
        break;
      case Want::Cleared:
        EXPECT_TRUE(r.changes);
        EXPECT_FALSE(r.selection);
        break;
      case Want::Fresh:
        ASSERT_TRUE(r.changes && r.selection);
        EXPECT_TRUE(shapes_equal(*r.selection, fresh));
        break;
      // The three group outcomes share these checks and differ only in the second item's subtract
      // and invert flags.
      default: {
        ASSERT_TRUE(r.changes && r.selection);
        ASSERT_TRUE(std::holds_alternative<Shape::Group>(r.selection->v));
        const auto& items = std::get<Shape::Group>(r.selection->v).items;
        ASSERT_EQ(items.size(), 2u);
        EXPECT_TRUE(shapes_equal(items[0].shape.front(), **c.current));  // the old one keeps its own invert
        EXPECT_FALSE(items[0].subtract);
        EXPECT_EQ(items[1].subtract, c.want != Want::Group2Add);
        // Intersection is stored as subtracting the inverse: old 0..4 minus everything outside
        // 2..6 leaves 2..4. So this item carries both subtract and invert, while a plain
        // subtraction carries only subtract.
        EXPECT_EQ(items[1].shape.front().invert, c.want == Want::Group2Inter);
      }
    }
  }
}
