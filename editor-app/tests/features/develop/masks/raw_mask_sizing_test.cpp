// Sizing the development-mask brush by a Ctrl+Alt drag on the photo, through the canvas's claims as the frame
// offers them: size from the horizontal movement against the photo's longer side on screen, feather from the
// vertical one, clamped to the brush's ranges; the drag paints nothing, pushes no step and develops nothing.
#include <gtest/gtest.h>

#include "features/develop/masks/raw_mask_sizing.h"
#include "features/develop/masks/raw_masks_fixture.h"

namespace {

struct MaskBrushSizingTest : RawMasksFixture, ::testing::Test {
  std::optional<CanvasCursor> cursor;
  float zoom = 1.0f;

  // One frame of the canvas with a pointer record made by hand (screen = image at zoom 1).
  bool send(CanvasInput in, bool ctrl_alt = true) {
    in.hovered = true;
    in.zoom = zoom;
    in.ctrl = in.alt = ctrl_alt;
    if (!in.hover) in.hover = in.pointer;
    cursor.reset();
    feature::Context cx(*app, w);
    const bool taken = feature::claim_at(cx, "raw-masks", in, ToolId::Move, cursor);
    if (!in.held) app->tools.end_gesture_step();
    return taken;
  }
  // A drag from `a` by (dx, dy) screen points, with the modifiers held from the press to the release.
  void drag(Vec2f a, float dx, float dy, bool ctrl_alt = true) {
    const Vec2f b{a.x + dx, a.y + dy};
    send({.held = true, .pointer = a, .press_origin = a}, ctrl_alt);
    send({.drag_started = true, .dragged = true, .held = true, .pointer = a, .press_origin = a}, ctrl_alt);
    send({.dragged = true, .held = true, .pointer = b, .press_origin = a}, ctrl_alt);
    send({.drag_stopped = true, .pointer = b, .press_origin = a}, ctrl_alt);
  }
};

TEST_F(MaskBrushSizingTest, ACtrlAltDragSetsSizeAndFeatherAndPaintsNothing) {
  open_raw();
  st().drawing = 2;
  const size_t steps_before = steps();
  // The longer side, 600 frame pixels, is 600 points on screen: 0.06 is 36 points; 60 points to the right adds
  // 120 points of diameter (0.2), and 80 points up adds 0.5 to the hardness (0.3 + 0.5: feather 0.2).
  const Vec2f a{300, 200};
  send({.held = true, .pointer = a, .press_origin = a});
  EXPECT_EQ(cursor, CanvasCursor::Hidden);
  send({.drag_started = true, .dragged = true, .held = true, .pointer = Vec2f{360, 120}, .press_origin = a});
  EXPECT_NEAR(st().brush.size, 0.26f, 1e-5f);
  EXPECT_NEAR(st().brush.feather, 0.2f, 1e-5f);
  EXPECT_TRUE(st().sizing);
  send({.drag_stopped = true, .pointer = Vec2f{360, 120}, .press_origin = a});
  EXPECT_FALSE(st().sizing) << "the release ends the sizing";
  EXPECT_TRUE(masks().empty()) << "the sizing drag painted";
  EXPECT_EQ(steps(), steps_before);
  EXPECT_EQ(st().drawing, 2) << "the brush stays on";

  // The next plain press paints with the new size.
  send({.held = true, .pointer = Vec2f{100, 100}, .press_origin = Vec2f{100, 100}}, false);
  send({.pointer = Vec2f{100, 100}}, false);
  ASSERT_EQ(masks().size(), 1u);
  EXPECT_NEAR((*masks()[0].parts[0].shape.brush.strokes)[0].r, 0.13f, 1e-5f);
}

TEST_F(MaskBrushSizingTest, TheRangesHoldWhereverThePointerGoes) {
  open_raw();
  st().drawing = 2;
  struct Case {
    float zoom, dx, dy, size, feather;
  };
  // Far left: two screen points of diameter, never less than 0.0005 (at zoom 10 the longer side is 6000 points);
  // far right: 0.6; far down: feather 1; far up: feather at its floor.
  for (const Case& c : {Case{1, -5000, 0, 2.0f / 600, 0.7f}, Case{10, -50000, 0, 0.0005f, 0.7f},
                        Case{1, 5000, 0, 0.6f, 0.7f}, Case{1, 0, 5000, 0.06f, 1.0f}, Case{1, 0, -5000, 0.06f, 0.0005f}}) {
    zoom = c.zoom;
    st().brush.size = 0.06f;
    st().brush.feather = 0.7f;
    drag({300, 200}, c.dx, c.dy);
    EXPECT_NEAR(st().brush.size, c.size, 1e-5f) << c.zoom << ": " << c.dx << "," << c.dy;
    EXPECT_NEAR(st().brush.feather, c.feather, 1e-4f) << c.zoom << ": " << c.dx << "," << c.dy;
  }
  EXPECT_TRUE(masks().empty());
}

TEST_F(MaskBrushSizingTest, OnlyTheMaskBrushWithBothModifiersSizes) {
  open_raw();
  // Ctrl+Alt with no mask brush on: the brush's settings stay.
  drag({300, 200}, 100, -50);
  EXPECT_FLOAT_EQ(st().brush.size, 0.06f);
  EXPECT_FLOAT_EQ(st().brush.feather, 0.7f);
  // A drag without the modifiers paints with the brush on.
  st().drawing = 2;
  drag({300, 200}, 100, 0, false);
  EXPECT_FLOAT_EQ(st().brush.size, 0.06f);
  ASSERT_EQ(masks().size(), 1u);
  // Ctrl+Alt pressed in the middle of a stroke sizes nothing: the stroke goes on.
  const Vec2f a{100, 300};
  send({.held = true, .pointer = a, .press_origin = a}, false);
  send({.dragged = true, .held = true, .pointer = Vec2f{150, 300}, .press_origin = a}, true);
  send({.pointer = Vec2f{150, 300}}, true);
  EXPECT_FLOAT_EQ(st().brush.size, 0.06f);
  // A film scan never sizes.
  open_raw({}, true);
  st().drawing = 2;
  drag({300, 200}, 100, 0);
  EXPECT_FLOAT_EQ(st().brush.size, 0.06f);
}

}  // namespace
