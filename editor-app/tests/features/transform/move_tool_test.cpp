// The move tool: groups, RAW and several layers by whole pixels, and one pixel layer through the transform.
#include <gtest/gtest.h>

#include "features/transform/move_tool.h"
#include "features/transform/transform_session.h"
#include "tools/geometry_tools_fixture.h"

namespace {

using MoveToolTest = GeometryToolsTest;

// Layer 0 holds an opaque block with its corner at (10, 10); layer 1 is transparent but for one
// marked pixel at (50, 50), so each layer's shift can be read from a single pixel.
TEST_F(MoveToolTest, SeveralLayersAndRawLayersMoveByWholePixelsAsOneStep) {
  open_block(200, 100, 10, 10, 30, 30);
  Document& d = session().document;
  d.add_layer("second", RasterRgba16::filled_rgba16(200, 100, Rgba16{}));
  d.layers[1].pixels()->pixel_mut(50, 50) = Rgba16{1, 2, 3, 65535};
  // The layer keeps its pixels and becomes a RAW layer too, so the move has to shift the pixels
  // and also record the shift in the RAW geometry.
  d.layers[1].raw = RawLayer{};
  const RasterRgba16 first = *d.layers[0].pixels();
  session().selected_layers = {d.layers[0].id, d.layers[1].id};
  session().sync_reduced();
  ASSERT_TRUE(session().targets_group_raw_or_many());
  play(ToolId::Move, drag({20, 20}, {{22.4f, 20}, {25.5f, 17}}));
  const Document& after = session().document;
  EXPECT_EQ(after.layers[1].pixels()->pixel_at(56, 47), (Rgba16{1, 2, 3, 65535})) << "(5.5, -3) rounds to (6, -3)";
  // The same (6, -3) applies to both layers: the block's corner goes from (10, 10) to (16, 7).
  EXPECT_EQ(after.layers[0].pixels()->pixel_at(16, 7), first.pixel_at(10, 10));
  ASSERT_FALSE(after.layers[1].raw->geometry.empty());
  EXPECT_EQ(after.layers[1].raw->geometry.back().kind, GeomOp::Kind::Shift) << "a RAW layer records its shift";
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Move"});
  EXPECT_FALSE(feature::Context(*app).state<MoveTool>().pending);
  // A drag that ends where it began leaves no step.
  play(ToolId::Move, drag({20, 20}, {{40, 40}, {20.2f, 19.8f}}));
  // The net drag of (0.2, -0.2) rounds to (0, 0), so the one step counted here is still the
  // earlier move, although the pointer was 20 pixels away in between.
  EXPECT_EQ(undo_labels().size(), 1u);
}

// Only the group is active, and its child has to follow. The drag of (4, 7) puts the block's left
// edge on column 4, so column 3 of the same row must be transparent.
TEST_F(MoveToolTest, AGroupMovesWithItsLayers) {
  open_block(100, 100, 0, 0, 10, 10);
  Document& d = session().document;
  d.add_layer("group", Group{});
  d.layers[0].parent = d.layers[1].id;
  d.active = 1;
  session().sync_reduced();
  play(ToolId::Move, drag({5, 5}, {{9, 12}}));
  EXPECT_EQ(session().document.layers[0].pixels()->pixel_at(4, 7).a, 65535);
  EXPECT_EQ(session().document.layers[0].pixels()->pixel_at(3, 7).a, 0);
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Move"});
}

TEST_F(MoveToolTest, OnePixelLayerMovesThroughTheTransformAndAppliesOnRelease) {
  open_block(200, 100, 10, 10, 30, 30);
  const RasterRgba16 before = *session().document.layers[0].pixels();
  // Two drag points give four frames: the press, the two moves and the release. Playing them in
  // two halves lets the test look at the transform while the button is still down.
  std::vector<CanvasInput> frames = drag({20, 20}, {{23.4f, 21}, {27.6f, 18.2f}});
  // Mid-drag the transform exists, started by the move tool, and shows no options strip of its own.
  play(ToolId::Move, {frames[0], frames[1]});
  const TransformSession* ts = transform_tool::session(feature::Context(*app));
  ASSERT_TRUE(ts && ts->by_move_tool);
  // The pointer has moved 3.4 pixels across; the move tool's offset is already whole during the
  // drag, not just on release.
  EXPECT_EQ(ts->params.offset_x, 3.0f);
  play(ToolId::Move, {frames[2], frames[3]});
  EXPECT_FALSE(transform_tool::session(feature::Context(*app)));
  const RasterRgba16& px = *session().document.layers[0].pixels();
  EXPECT_EQ(px.pixel_at(18, 8), before.pixel_at(10, 10)) << "(7.6, -1.8) rounds to (8, -2)";
  // The step carries the transform's label, where groups, RAW layers and several layers get
  // "Move".
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Transform"});
  // An empty layer is refused with a toast.
  session().document.add_layer("empty", RasterRgba16::filled_rgba16(200, 100, Rgba16{}));
  session().sync_reduced();
  play(ToolId::Move, drag({20, 20}, {{30, 30}}));
  // The refused drag adds no step: the single one left is the move made above.
  EXPECT_EQ(undo_labels().size(), 1u);
  ASSERT_FALSE(app->main_window.toasts.empty());
}

}  // namespace
