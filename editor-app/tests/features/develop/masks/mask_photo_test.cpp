// The development masks' gestures on the photo, driven by synthetic canvas frames: brush strokes that extend one
// part until the brush is switched off, parts placed by a click or stretched by a drag, handle drags, Esc, and
// one "h.raw.mask" step a gesture that undo takes back.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "features/develop/masks/mask_photo.h"
#include "raw_masks_fixture.h"
#include "rawmask/shapes.h"

namespace {

using feature::MASK_NONE;
using rawmask::Point;

struct MaskPhotoTest : RawMasksFixture, ::testing::Test {
  std::optional<CanvasCursor> cursor;

  bool send(CanvasInput in) {
    in.hovered = true;
    in.zoom = 1.0f;
    if (!in.hover) in.hover = in.pointer;
    cursor.reset();
    feature::Context cx(*app, w);
    const bool taken = maskui::raw_mask_canvas(cx, in, cursor);
    if (!in.held) app->tools.end_gesture_step();  // the frame logic ends the gesture once no button is held
    return taken;
  }
  bool press(Vec2f p) { return send({.held = true, .pointer = p, .press_origin = p}); }
  bool hold(Vec2f p, Vec2f origin) { return send({.held = true, .pointer = p, .press_origin = origin}); }
  bool release(Vec2f p) { return send({.pointer = p}); }
  bool click(Vec2f p) {
    press(p);
    return send({.clicked = true, .pointer = p, .press_origin = p});
  }
  // A drag from a to b over a few frames.
  void drag(Vec2f a, Vec2f b) {
    send({.held = true, .pointer = a, .press_origin = a});
    send({.drag_started = true, .dragged = true, .held = true, .pointer = a, .press_origin = a});
    for (int i = 1; i <= 4; ++i) {
      const Vec2f p{a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4};
      send({.dragged = true, .held = true, .pointer = p, .press_origin = a});
    }
    send({.drag_stopped = true, .pointer = b, .press_origin = a});
  }
  void undo() { app->commands.execute(w, Command::Undo); }
  std::string last_label() { return tab().session.history.undo.back().label; }
};

TEST_F(MaskPhotoTest, StrokesExtendOnePartUntilTheBrushIsSwitchedOff) {
  open_raw();
  st().drawing = 2;
  st().brush.size = 0.04f;  // r = 0.02, spacing 0.002 (1.2 px)
  EXPECT_TRUE(release({60, 60})) << "brush mode takes the pointer even without a press";
  EXPECT_EQ(cursor, CanvasCursor::Hidden);
  press({60, 60});
  ASSERT_EQ(masks().size(), 1u);
  ASSERT_EQ(masks()[0].parts.size(), 1u);
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(last_label(), "Development mask");
  EXPECT_EQ(st().selected, 0u);
  EXPECT_EQ(st().drawing_mode, 0) << "the next strokes go on into the same mask";
  // 3 px a frame is 0.005 units: two points a frame.
  hold({63, 60}, {60, 60});
  hold({66, 60}, {60, 60});
  hold({66.5f, 60}, {60, 60});  // less than the spacing: nothing yet
  release({66.5f, 60});
  {
    const auto& strokes = *masks()[0].parts[0].shape.brush.strokes;
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].points.size(), 5u);
    EXPECT_NEAR(strokes[0].r, 0.02f, 1e-7f);
    EXPECT_EQ(strokes[0].points.back(), (Point{0.11f, 0.1f}));
  }
  EXPECT_EQ(steps(), 1u) << "one step for the whole stroke";
  EXPECT_EQ(twin()->develop.masks, raw().develop.masks) << "the reduced copy follows";

  // The next stroke, after the button went up, extends the same part of the same mask as a new step.
  press({300, 200});
  release({300, 200});
  ASSERT_EQ(masks().size(), 1u);
  EXPECT_EQ(masks()[0].parts[0].shape.brush.strokes->size(), 2u);
  EXPECT_EQ(steps(), 2u);
  undo();
  EXPECT_EQ(masks()[0].parts[0].shape.brush.strokes->size(), 1u) << "undo takes the second stroke back";

  // Switched off and on again, the brush starts a new mask.
  feature::toggle_new_mask(st(), picks(), 2);
  EXPECT_EQ(st().drawing, MASK_NONE);
  feature::toggle_new_mask(st(), picks(), 2);
  press({100, 100});
  release({100, 100});
  EXPECT_EQ(masks().size(), 2u);
  // Alt erases; erasing with nothing to erase from in a new mask does nothing.
  feature::toggle_new_mask(st(), picks(), 2);
  feature::toggle_new_mask(st(), picks(), 2);
  const size_t before = steps();
  send({.held = true, .pointer = Vec2f{100, 100}, .press_origin = Vec2f{100, 100}, .alt = true});
  release({100, 100});
  EXPECT_EQ(masks().size(), 2u);
  EXPECT_EQ(steps(), before);
}

TEST_F(MaskPhotoTest, ARightPressInBrushModePaintsNothing) {
  open_raw();
  st().drawing = 2;
  st().brush.size = 0.04f;
  send({.held = true, .secondary = true, .pointer = Vec2f{60, 60}, .press_origin = Vec2f{60, 60}});
  send({.held = true, .secondary = true, .pointer = Vec2f{70, 60}, .press_origin = Vec2f{60, 60}});
  release({70, 60});
  EXPECT_TRUE(masks().empty()) << "no part made by the right button";
  EXPECT_EQ(steps(), 0u);
  EXPECT_FALSE(st().painting);
  press({60, 60});  // the primary button still paints
  EXPECT_EQ(masks().size(), 1u);
}

TEST_F(MaskPhotoTest, BrushIntoTheSelectedMaskFollowsItsMode) {
  // A mask whose current part is a subtracting brush: painting in Add mode appends a new adding brush part.
  rawmask::Mask m = radial_mask(0.5f, 0.3f, 0.1f, 0.1f);
  rawmask::Part sub;
  sub.shape = rawmask::new_brush();
  sub.mode = rawmask::PartMode::Subtract;
  m.parts.push_back(sub);
  open_raw({m});
  st().selected = 0;
  st().part_selected = 1;
  st().drawing = 2;
  st().drawing_mode = 0;
  press({300, 180});
  release({300, 180});
  ASSERT_EQ(masks()[0].parts.size(), 3u);
  EXPECT_EQ(masks()[0].parts[2].mode, rawmask::PartMode::Add);
  EXPECT_EQ(st().part_selected, 2u);
  // In Subtract mode the subtracting part is the target; erasing into a mode without a brush part does nothing.
  st().part_selected = 1;
  st().drawing_mode = 1;
  press({310, 180});
  release({310, 180});
  EXPECT_EQ(masks()[0].parts.size(), 3u);
  EXPECT_EQ(masks()[0].parts[1].shape.brush.strokes->size(), 1u);
  st().part_selected = 0;
  st().drawing_mode = 2;
  st().brush_erase = true;
  const size_t before = steps();
  press({320, 180});
  release({320, 180});
  EXPECT_EQ(masks()[0].parts.size(), 3u);
  EXPECT_EQ(steps(), before);
}

TEST_F(MaskPhotoTest, PartsPlacedByClickAndByDrag) {
  open_raw();
  st().drawing = 1;
  EXPECT_TRUE(click({150, 100}));
  ASSERT_EQ(masks().size(), 1u);
  const rawmask::Radial& r = masks()[0].parts[0].shape.radial;
  EXPECT_NEAR(r.center.x, 0.25f, 1e-6f);
  EXPECT_NEAR(r.center.y, 100.0f / 600, 1e-6f);
  // A quarter of the frame's width and height: an ellipse on a frame that is not square.
  EXPECT_NEAR(r.radii.x, 0.25f, 1e-6f);
  EXPECT_NEAR(r.radii.y, 0.25f * 400 / 600, 1e-6f);
  EXPECT_EQ(r.feather, 0.5f);
  EXPECT_EQ(st().drawing, MASK_NONE) << "a placed part ends the drawing";
  EXPECT_EQ(st().selected, 0u);
  EXPECT_EQ(steps(), 1u);

  // A linear part dragged out from P to Q: one step, full at P, gone at Q.
  st().drawing = 0;
  drag({60, 60}, {60, 300});
  ASSERT_EQ(masks().size(), 2u);
  const rawmask::Linear& l = masks()[1].parts[0].shape.linear;
  EXPECT_EQ(l.a, (Point{0.1f, 0.1f}));
  EXPECT_EQ(l.b, (Point{0.1f, 0.5f}));
  EXPECT_EQ(steps(), 2u);
  EXPECT_FALSE(st().drag);

  // A radial part added to the selected mask in Subtract mode, dragged out: radii |Q - P| per axis.
  st().selected = 1;
  st().drawing = 1;
  st().drawing_mode = 1;
  drag({300, 200}, {360, 230});
  ASSERT_EQ(masks()[1].parts.size(), 2u);
  const rawmask::Part& added = masks()[1].parts[1];
  EXPECT_EQ(added.mode, rawmask::PartMode::Subtract);
  EXPECT_NEAR(added.shape.radial.radii.x, 0.1f, 1e-6f);
  EXPECT_NEAR(added.shape.radial.radii.y, 0.05f, 1e-6f);
  EXPECT_EQ(st().part_selected, 1u);

  // Outside the developed frame nothing is placed, but the pointer is still the masks'.
  st().drawing = 0;
  const size_t before = steps();
  EXPECT_TRUE(click({700, 100}));
  EXPECT_EQ(masks().size(), 2u);
  EXPECT_EQ(steps(), before);
}

TEST_F(MaskPhotoTest, HandleDragsAreOneStepEach) {
  const float a = std::numbers::pi_v<float> / 6;
  open_raw({radial_mask(0.5f, 0.3f, 0.1f, 0.05f, a)});
  st().selected = 0;
  // The x handle of the turned ellipse at centre + rx (cos a, sin a), in screen points.
  const Vec2f h4{600 * (0.5f + 0.1f * std::cos(a)), 600 * (0.3f + 0.1f * std::sin(a))};
  const Vec2f to{600 * (0.5f + 0.2f * std::cos(a)), 600 * (0.3f + 0.2f * std::sin(a))};
  EXPECT_TRUE(release(h4)) << "hovering a handle";
  EXPECT_EQ(cursor, CanvasCursor::OpenHand);
  drag(h4, to);
  const rawmask::Radial& r = masks()[0].parts[0].shape.radial;
  EXPECT_NEAR(r.radii.x, 0.2f, 1e-4f);
  EXPECT_NEAR(r.radii.y, 0.05f, 1e-6f);
  EXPECT_EQ(r.angle, a);
  EXPECT_EQ(steps(), 1u);
  undo();
  EXPECT_NEAR(masks()[0].parts[0].shape.radial.radii.x, 0.1f, 1e-6f);
  // Away from every handle the pointer goes to the tool.
  EXPECT_FALSE(release({20, 380}));
  EXPECT_FALSE(click({20, 380}));
}

TEST_F(MaskPhotoTest, MovingABrushPartMovesItsStrokesAndUndoRestoresThem) {
  open_raw();
  st().drawing = 2;
  press({60, 60});
  hold({120, 60}, {60, 60});
  release({120, 60});
  const std::vector<rawmask::Stroke> painted = *masks()[0].parts[0].shape.brush.strokes;
  feature::toggle_new_mask(st(), picks(), 2);  // brush off: handles
  ASSERT_EQ(st().selected, 0u);
  const size_t before = steps();
  drag({60, 60}, {90, 120});
  const auto& moved = *masks()[0].parts[0].shape.brush.strokes;
  EXPECT_NEAR(moved[0].points.front().x, 0.15f, 1e-6f);
  EXPECT_NEAR(moved[0].points.back().y, 0.2f, 1e-6f);
  EXPECT_EQ(steps(), before + 1);
  undo();
  EXPECT_EQ(*masks()[0].parts[0].shape.brush.strokes, painted);
}

TEST_F(MaskPhotoTest, EscapeEndsTheDrawingThenLetsGoOfTheMask) {
  open_raw({radial_mask(0.5f, 0.3f, 0.1f, 0.1f)});
  feature::Context cx(*app, w);
  st().selected = 0;
  st().drawing = 2;
  st().drawing_mode = 0;
  ASSERT_TRUE(maskui::raw_mask_holds_escape(cx));
  maskui::raw_mask_escape(cx);
  EXPECT_EQ(st().drawing, MASK_NONE);
  EXPECT_EQ(st().selected, 0u) << "the first Esc keeps the mask";
  maskui::raw_mask_escape(cx);
  EXPECT_FALSE(st().selected);
  EXPECT_FALSE(maskui::raw_mask_holds_escape(cx));
}

TEST_F(MaskPhotoTest, StaleStateAndUnusableLayers) {
  open_raw({radial_mask(0.5f, 0.3f, 0.1f, 0.1f)});
  // A selected index past the list (after an undo) is let go; painting into a part that is gone just ends.
  st().selected = 3;
  st().painting = feature::MaskPainting{5, 0, 0};
  EXPECT_TRUE(hold({100, 100}, {100, 100}));
  release({100, 100});
  EXPECT_FALSE(st().selected);
  EXPECT_FALSE(st().painting);
  EXPECT_EQ(masks().size(), 1u);
  // A film scan takes no mask gestures and forgets the drawing.
  raw().develop.scan = true;
  st().drawing = 1;
  EXPECT_FALSE(click({100, 100}));
  EXPECT_EQ(st().drawing, MASK_NONE);
  raw().develop.scan = false;
  // Editing the layer's mask (the mask target) leaves the masks alone as well.
  tab().session.paint_target = 1;
  st().drawing = 1;
  EXPECT_FALSE(click({100, 100}));
  EXPECT_EQ(masks().size(), 1u);
}

TEST_F(MaskPhotoTest, ChoosingHoveringAndBrushSettingsChangeNoDevelopment) {
  open_raw({radial_mask(0.5f, 0.3f, 0.1f, 0.1f), radial_mask(0.2f, 0.2f, 0.05f, 0.05f)});
  const auto list = raw().develop.masks.list;
  st().selected = 0;
  release({300, 180});                 // hovering the centre handle
  click({120, 120});                   // choosing the other mask by its centre
  EXPECT_EQ(st().selected, 1u);
  st().overlay = true;                 // the red overlay
  st().drawing = 2;
  feature::Context cx(*app, w);
  app->commands.execute(w, Command::BrushBigger);  // the mask brush's size
  EXPECT_EQ(raw().develop.masks.list, list) << "the development, and so its key, is as it was";
  EXPECT_EQ(steps(), 0u);
}

TEST_F(MaskPhotoTest, AFullBrushPartTakesNoNewStroke) {
  rawmask::Mask m;
  rawmask::Part p;
  p.shape = rawmask::new_brush();
  rawmask::Stroke dot;
  dot.points = {{0.1f, 0.1f}};
  dot.r = 0.01f;
  p.shape.brush.strokes =
      std::make_shared<const std::vector<rawmask::Stroke>>(std::vector<rawmask::Stroke>(rawmask::MAX_STROKES, dot));
  m.parts = {p};
  open_raw({m});
  st().selected = 0;
  st().drawing = 2;
  st().drawing_mode = 0;
  press({300, 200});
  release({300, 200});
  EXPECT_EQ(masks()[0].parts[0].shape.brush.strokes->size(), rawmask::MAX_STROKES);
  EXPECT_EQ(steps(), 0u);
  EXPECT_FALSE(st().painting);
}

}  // namespace
