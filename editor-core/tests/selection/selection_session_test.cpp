/*
 * Drives a Session through set_selection and checks what it derives from the shape: a mask at
 * document size, a second at reduced size, and outline rings. The tests also cover a set_selection
 * call run under a cancelled job, and tile_bytes when one mask is shared by the live selection and
 * several undo steps. Sessions come from session_of, which changes the process's preferred reduced
 * side only while the Session is being constructed.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "document/session.h"
#include "selection/shape_fixture.h"

namespace {

// The initialiser of old runs before the constructor body, so it captures the previous side; the
// destructor puts it back even if construction of the Session throws.
struct SideGuard {
  uint64_t old = preferred_reduced_side();
  explicit SideGuard(uint64_t side) { set_preferred_reduced_side(side); }
  ~SideGuard() { set_preferred_reduced_side(old); }
};

Session session_of(uint64_t w, uint64_t h, uint64_t reduced_side) {
  SideGuard side(reduced_side);
  return Session(Document::new_with_layer(RasterRgba16::filled_rgba16(w, h, Rgba16{9, 9, 9, 65535}), "L"), "doc");
}

}  // namespace

TEST(SelectionSession, RasterisesAtBothScalesWithItsOutline) {
  Session s = session_of(1024, 768, 512);
  ASSERT_LT(s.reduced.scale, 1.0f);
  // The subtracted rectangle lies wholly inside the ellipse, so it cuts a hole and adds a second
  // ring.
  const Shape sel = group_shape({{ellipse_shape(100.5f, 80.25f, 900, 700), false}, {rect_shape(300, 300, 500, 500), true}});
  s.set_selection(sel);
  ASSERT_TRUE(s.selection_mask && s.reduced.selection_mask);
  EXPECT_EQ(samples_of(*s.selection_mask), samples_of(Shape::rasterize(sel, 1024, 768, 1.0f)));
  const uint64_t rw = s.reduced.document.width, rh = s.reduced.document.height;
  EXPECT_EQ(s.reduced.selection_mask->width, rw);
  EXPECT_EQ(samples_of(*s.reduced.selection_mask), samples_of(Shape::rasterize(sel, rw, rh, s.reduced.scale)));
  // A group is outlined from its coverage: the ellipse and the hole, in document pixels.
  ASSERT_EQ(s.selection_outline.size(), 2u);
  for (const ShapePoint& p : s.selection_outline[1]) {
    EXPECT_GE(p.x, 299.0f);
    EXPECT_LE(p.x, 501.0f);
  }
  s.set_selection(ellipse_shape(10, 10, 50, 50));
  ASSERT_EQ(s.selection_outline.size(), 1u);
  // A lone ellipse gets the fixed 96 points of its own outline, not a traced contour.
  EXPECT_EQ(s.selection_outline[0].size(), 96u);
  s.set_selection(std::nullopt);
  EXPECT_FALSE(s.selection_mask || s.reduced.selection_mask || !s.selection_outline.empty());
}

TEST(SelectionSession, StoppedRasterisationKeepsTheSelection) {
  Session s = session_of(600, 400, 300);
  s.set_selection(rect_shape(10, 10, 20, 20));
  // Twice the 600 x 400 document in each direction, so this mask has to be resampled before it can
  // become the selection mask.
  RasterU16 other = RasterU16::new_constant_plane(1200, 800, 0);
  other.pixel_mut(7, 7) = 3;
  std::shared_ptr<Job> stopped = Job::create();
  stopped->cancel();
  job::detail::run_body_on(2, stopped, false, [&] { s.set_selection(mask_shape(other)); });
  ASSERT_TRUE(s.selection && std::holds_alternative<Shape::Rect>(s.selection->v));
  EXPECT_EQ(s.selection_mask->pixel_at(300, 300), 0);  // not the fill of a stopped resample
  EXPECT_EQ(s.selection_mask->pixel_at(15, 15), 65535);
}

TEST(SelectionSession, MaskInManyUndoStepsCountsOnce) {
  Session s = session_of(512, 512, 512);
  RasterU16 plane = from_fn<uint16_t>(512, 512, uint16_t{0}, [](uint64_t x, uint64_t y) { return uint16_t(x * 7 + y); });
  s.set_selection(mask_shape(plane));
  // Each count starts with its own empty set, because tile_bytes skips ids already in the set it
  // is given.
  std::unordered_set<uint64_t> seen_one;
  auto [doc1, red1, hist1] = s.tile_bytes(seen_one);
  for (int i = 0; i < 5; ++i) s.history.push("step", s.snapshot());
  std::unordered_set<uint64_t> seen_many;
  auto [doc5, red5, hist5] = s.tile_bytes(seen_many);
  EXPECT_EQ(doc5, doc1);
  uint64_t document_only = 0;
  std::unordered_set<uint64_t> ids;
  s.document.visit_tiles([&](uint64_t id, uint64_t bytes) {
    if (ids.insert(id).second) document_only += bytes;
  });
  EXPECT_EQ(doc1, document_only + 4 * Tile<uint16_t>::BYTES);  // the mask's four tiles, with the live selection
  EXPECT_EQ(hist5, 0u);                         // and never again for the undo steps that share them
  // The rasterised plane shares the mask's tiles instead of copying them.
  for (size_t i = 0; i < plane.tiles.size(); ++i)
    EXPECT_EQ(s.selection_mask->tiles[i].identity(), plane.tiles[i].identity());
}
