// The free transform on a real App: refusals, the box's hit test and drags, moves that shift exactly, apply
// reusing a finished render, the selection following, a removed layer, bad pointers, and the K plane.
#include <gtest/gtest.h>

#include "tools/geometry_tools_fixture.h"
#include "parts/handles.h"
#include "features/transform/transform_session.h"

namespace {


struct TransformToolTest : GeometryToolsTest {
  int renders = 0;
  void SetUp() override {
    GeometryToolsTest::SetUp();
    feature::Context(*app).state<TransformFeature>().render = [this](transform::TransformRenderInput in) {
      ++renders;
      return transform::render_transformed_layer(std::move(in));
    };
  }
  TransformSession* ts() { return transform_tool::session(feature::Context(*app)); }
  std::optional<std::string> begin() {
    feature::Context c = cx();
    return transform_tool::begin(c, false);
  }
  void preview_step() {
    feature::Context c = cx();
    transform_tool::full_preview_step(c);
  }
};

TEST(TransformHandles, HitTestsAndDrags) {
  const BoxBounds b{100, 100, 300, 200};  // 200 x 100, centre (200, 150)
  transform::TransformParams t;
  t.pivot_x = 200, t.pivot_y = 150;
  const ScreenMap view{{10, 20}, 2.0f};
  const auto at = [&](float x, float y) { return view.to_screen({x, y}); };
  EXPECT_EQ(transform_hit(b, t, view, at(100, 100), false), (HandleHit{DragKind::Handle, -1, -1}));
  EXPECT_EQ(transform_hit(b, t, view, at(200, 200), false), (HandleHit{DragKind::Handle, 0, 1}));
  EXPECT_EQ(transform_hit(b, t, view, at(200, 150), false), (HandleHit{DragKind::Move}));
  EXPECT_EQ(transform_hit(b, t, view, at(400, 150), false), (HandleHit{DragKind::Rotate}));
  EXPECT_EQ(transform_hit(b, t, view, at(100, 100), true), (HandleHit{DragKind::Move})) << "move only";
  // A box under 36 points on screen moves from anywhere inside, even beside a handle.
  const ScreenMap far{{0, 0}, 0.1f};
  EXPECT_EQ(transform_hit(b, t, far, far.to_screen({105, 104}), false), (HandleHit{DragKind::Move}));

  const HandleHit br{DragKind::Handle, 1, 1};
  // A corner keeps the proportions: the axis that moved farther wins; the opposite corner stays put.
  auto p = transform_drag(b, t, br, {300, 200}, {500, 210}, false, false, false);
  EXPECT_FLOAT_EQ(p.scale_x, 2.0f);
  EXPECT_FLOAT_EQ(p.scale_y, 2.0f);
  const Vec2f tl = transform_handle_point(b, p, -1, -1);
  EXPECT_NEAR(tl.x, 100, 1e-3);
  EXPECT_NEAR(tl.y, 100, 1e-3);
  // Shift frees them.
  p = transform_drag(b, t, br, {300, 200}, {500, 210}, true, false, false);
  EXPECT_FLOAT_EQ(p.scale_x, 2.0f);
  EXPECT_FLOAT_EQ(p.scale_y, 1.1f);
  // Alt scales about the centre: the offset stays, the centre stays.
  p = transform_drag(b, t, br, {300, 200}, {400, 250}, true, true, false);
  EXPECT_FLOAT_EQ(p.scale_x, 2.0f);
  EXPECT_FLOAT_EQ(p.scale_y, 2.0f);
  EXPECT_EQ(p.offset_x, 0.0f);
  // Through the anchor the content mirrors, and never comes within 0.01 of zero.
  const HandleHit right{DragKind::Handle, 1, 0};
  p = transform_drag(b, t, right, {300, 150}, {0, 150}, false, false, false);
  EXPECT_FLOAT_EQ(p.scale_x, -0.5f);
  EXPECT_EQ(p.scale_y, 1.0f);
  for (float x : {100.0f, 100.5f, 99.5f}) {
    p = transform_drag(b, t, right, {300, 150}, {x, 150}, false, false, false);
    EXPECT_GE(std::fabs(p.scale_x), 0.01f) << x;
  }
  // Turning snaps the whole angle to 15 degrees with Shift.
  transform::TransformParams turned = t;
  turned.angle = 0.1f;
  p = transform_drag(b, turned, {DragKind::Rotate}, {400, 150}, {400, 160}, true, false, false);
  EXPECT_NEAR(p.angle, 0.2617994f, 1e-5);
  // The move tool's drags go by whole pixels, halves away from zero.
  p = transform_drag(b, t, {DragKind::Move}, {0, 0}, {2.5f, -1.4f}, false, false, true);
  EXPECT_EQ(p.offset_x, 3.0f);
  EXPECT_EQ(p.offset_y, -1.0f);
  EXPECT_EQ(resize_cursor_bucket(1, 0, 0), 0);
  EXPECT_EQ(resize_cursor_bucket(1, 1, 0), 1);
  EXPECT_EQ(resize_cursor_bucket(0, 1, 0), 2);
  EXPECT_EQ(resize_cursor_bucket(1, 0, 1.5707963f), 2);
}

TEST_F(TransformToolTest, TheCursorNamesWhatAPressWouldTake) {
  open_block(200, 100, 10, 10, 60, 60);  // the box runs from (10, 10) to (60, 60)
  run(Command::Transform);
  ASSERT_TRUE(ts());
  struct Case {
    Vec2f hover;
    std::optional<CanvasCursor> want;
  };
  const Case cases[] = {
      {{35, 35}, CanvasCursor::Move},         // inside the box
      {{150, 80}, CanvasCursor::Alias},       // outside: a turn
      {{61, 35}, CanvasCursor::ResizeEW},     // the right side
      {{35, 9}, CanvasCursor::ResizeNS},      // the top side
      {{60, 60}, CanvasCursor::ResizeNWSE},   // the bottom right corner
      {{10, 60}, CanvasCursor::ResizeNESW},   // the bottom left corner
  };
  for (const Case& c : cases) {
    CanvasInput in = base();
    in.hover = in.pointer = screen(c.hover);
    EXPECT_EQ(ts()->hover_cursor(in), c.want) << c.hover.x << "," << c.hover.y;
  }
  // A quarter turn makes the right side's arrow upright.
  ts()->params.angle = 1.5707963f;
  CanvasInput side = base();
  side.hover = screen(transform_handle_point(ts()->box(), ts()->params, 1, 0));
  EXPECT_EQ(ts()->hover_cursor(side), CanvasCursor::ResizeNS);
  ts()->params.angle = 0;
  // During a turn the turn arrow stays, even over the box's inside.
  std::vector<CanvasInput> turn = drag({150, 80}, {{140, 90}});
  turn.pop_back();
  play(ToolId::Marquee, turn);
  CanvasInput inside = base();
  inside.hover = screen({35, 35});
  EXPECT_EQ(ts()->hover_cursor(inside), CanvasCursor::Alias);
  // No pointer over the canvas: no shape.
  play(ToolId::Marquee, {drag({150, 80}, {{140, 90}}).back()});
  EXPECT_EQ(ts()->hover_cursor(base()), std::nullopt);
}

TEST_F(TransformToolTest, Refusals) {
  EXPECT_EQ(begin(), std::optional<std::string>("")) << "no document: silent";
  open_block(64, 64, 0, 0, 0, 0);
  EXPECT_EQ(begin(), std::optional<std::string>("tf.empty"));
  EXPECT_FALSE(ts()) << "a refusal leaves nothing behind";
  session().document.add_adjustment_layer("levels");
  session().sync_reduced();
  EXPECT_EQ(begin(), std::optional<std::string>("tf.pixels.only"));
  EXPECT_FALSE(app->commands.available(Command::Transform));
  EXPECT_FALSE(app->commands.available(Command::TransformApply));
}

TEST_F(TransformToolTest, AWholePixelMoveShiftsExactlyAndAppliesAsOneStep) {
  open_block(300, 200, 40, 30, 80, 60);
  const RasterRgba16 before = *session().document.layers[0].pixels();
  run(Command::Transform);
  ASSERT_TRUE(ts());
  EXPECT_FALSE(app->commands.available(Command::LayerNew)) << "a transform limits the commands";
  play(ToolId::Marquee, drag({60, 45}, {{61, 44}, {63, 43}}));
  EXPECT_EQ(ts()->params.offset_x, 3.0f);
  EXPECT_EQ(ts()->params.offset_y, -2.0f);
  EXPECT_TRUE(same_pixels(*session().document.layers[0].pixels(), before)) << "the layer changes only when a render goes in";
  run(Command::TransformApply);
  EXPECT_FALSE(ts());
  const RasterRgba16& after = *session().document.layers[0].pixels();
  for (uint64_t y = 28; y < 58; ++y)
    for (uint64_t x = 43; x < 83; ++x) ASSERT_EQ(after.pixel_at(x, y), before.pixel_at(x - 3, y + 2)) << x << "," << y;
  EXPECT_EQ(after.pixel_at(42, 40), Rgba16{});
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Transform"});
  session().undo();
  EXPECT_TRUE(same_pixels(*session().document.layers[0].pixels(), before));
}

TEST_F(TransformToolTest, ApplyReusesAFinishedRenderAndIdentityPushesNothing) {
  open_block(300, 200, 40, 30, 80, 60);
  run(Command::Transform);
  run(Command::TransformApply);
  EXPECT_TRUE(undo_labels().empty()) << "nothing changed, nothing pushed";
  EXPECT_EQ(renders, 0);

  run(Command::Transform);
  play(ToolId::Marquee, drag({60, 45}, {{70.5f, 45}}));  // a move by 10.5 px resamples
  preview_step();
  EXPECT_EQ(renders, 1) << "the render starts once the drag has ended";
  preview_step();  // the next frame takes its answer
  ASSERT_TRUE(ts()->preview.shown && *ts()->preview.shown == ts()->params);
  const RasterRgba16 shown = *session().document.layers[0].pixels();
  EXPECT_EQ(shown.pixel_at(50, 40).a, 32768) << "half covered at the left edge";
  // Saves and recovery copies meanwhile take the document as the transform found it.
  ASSERT_TRUE(tab().edit_origin);
  EXPECT_EQ(shown.pixel_at(85, 40).a, 65535);
  EXPECT_EQ(tab().edit_origin->layers[0].pixels()->pixel_at(85, 40).a, 0);
  preview_step();
  EXPECT_EQ(renders, 1) << "never twice for the same parameters";
  run(Command::TransformApply);
  EXPECT_EQ(renders, 1) << "apply takes the finished render";
  EXPECT_TRUE(same_pixels(*session().document.layers[0].pixels(), shown));
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Transform"});
  EXPECT_FALSE(tab().edit_origin) << "applied: the document is the one to save";

  // A render of other parameters is not taken.
  run(Command::Transform);
  play(ToolId::Marquee, drag({60, 45}, {{62, 45}}));
  preview_step();
  EXPECT_EQ(renders, 2);
  play(ToolId::Marquee, drag({60, 45}, {{64, 46}}));
  run(Command::TransformApply);
  EXPECT_EQ(renders, 3);
  // Back to the identity with a render in: the layer is put back without a render.
  run(Command::Transform);
  const RasterRgba16 start = *session().document.layers[0].pixels();
  // (The block now spans about 55 to 95 across: presses well inside it move.)
  play(ToolId::Marquee, drag({75, 45}, {{80, 45}}));
  preview_step();
  preview_step();
  EXPECT_EQ(renders, 4);
  EXPECT_FALSE(same_pixels(*session().document.layers[0].pixels(), start));
  play(ToolId::Marquee, drag({75, 45}, {{70, 45}}));
  EXPECT_TRUE(ts()->params.is_identity());
  preview_step();
  EXPECT_EQ(renders, 4);
  EXPECT_TRUE(same_pixels(*session().document.layers[0].pixels(), start));
  run(Command::TransformCancel);
  EXPECT_EQ(undo_labels().size(), 2u);
}

TEST_F(TransformToolTest, AnAnswerForOtherParametersIsDropped) {
  open_block(300, 200, 40, 30, 80, 60);
  const RasterRgba16 start = *session().document.layers[0].pixels();
  run(Command::Transform);
  play(ToolId::Marquee, drag({60, 45}, {{70, 45}}));
  preview_step();  // a render of (10, 0) starts; its answer waits for the next frame
  play(ToolId::Marquee, drag({60, 45}, {{65, 45}}));
  preview_step();
  EXPECT_TRUE(same_pixels(*session().document.layers[0].pixels(), start)) << "the (10, 0) answer is dropped";
  EXPECT_EQ(renders, 2) << "and (15, 0) starts";
  preview_step();
  EXPECT_EQ(session().document.layers[0].pixels()->pixel_at(55, 40), start.pixel_at(40, 40));
  // Enter and Escape reach the transform through the frame's keys.
  press(KeyEvent::press(Key::Enter));
  EXPECT_FALSE(ts());
  EXPECT_EQ(renders, 2);
  run(Command::Transform);
  play(ToolId::Marquee, drag({70, 45}, {{90, 45}}));
  press(KeyEvent::press(SpecialKey::Escape));
  EXPECT_FALSE(ts());
  EXPECT_EQ(undo_labels().size(), 1u);
}

TEST_F(TransformToolTest, TheSelectionFollowsUnlessInverted) {
  open_block(300, 200, 0, 0, 300, 200);
  for (bool invert : {false, true}) {
    Shape s{Shape::Rect{20, 20, 60, 50}};
    s.invert = invert;
    session().set_selection(s);
    run(Command::Transform);
    ASSERT_TRUE(ts());
    EXPECT_FALSE(ts()->outline.has_value() == invert) << "an inverted selection's outline is not drawn moved";
    play(ToolId::Marquee, drag({40, 35}, {{50, 40}}));
    run(Command::TransformApply);
    ASSERT_TRUE(session().selection);
    const ShapeBounds b = Shape::bounds(*session().selection);
    EXPECT_FLOAT_EQ(b.min_x, invert ? 20.0f : 30.0f) << invert;
    EXPECT_FLOAT_EQ(b.min_y, invert ? 20.0f : 25.0f) << invert;
    if (!invert) {
      // Only the selected part moved: it left a hole where it was, the rest stayed.
      const RasterRgba16& px = *session().document.layers[0].pixels();
      EXPECT_EQ(px.pixel_at(25, 22).a, 0);
      EXPECT_EQ(px.pixel_at(35, 30), (Rgba16{uint16_t(25 * 97), uint16_t(25 * 89), 4000, 65535}));
      EXPECT_EQ(px.pixel_at(150, 150).a, 65535);
    }
  }
}

TEST_F(TransformToolTest, ARemovedLayerAndBadPointersChangeNothing) {
  open_block(200, 100, 10, 10, 50, 50);
  const RasterRgba16 before = *session().document.layers[0].pixels();
  run(Command::Transform);
  // NaN pointers: no drag starts, no parameter changes.
  std::vector<CanvasInput> frames = drag({30, 30}, {{40, 40}});
  for (CanvasInput& in : frames) in.pointer = in.press_origin = Vec2f{std::nanf(""), std::nanf("")};
  play(ToolId::Marquee, frames);
  EXPECT_TRUE(ts()->params.is_identity());
  play(ToolId::Marquee, drag({30, 30}, {{40, 40}}));
  // The layer goes while the transform runs (a document edit the session does not know of).
  session().document.layers.clear();
  session().document.add_layer("other", RasterRgba16::filled_rgba16(200, 100, Rgba16{}));
  run(Command::TransformApply);
  EXPECT_FALSE(ts());
  EXPECT_TRUE(undo_labels().empty());
  EXPECT_TRUE(same_pixels(*session().document.layers[0].pixels(), before)) << "the start is put back";
}

TEST_F(TransformToolTest, ADoubleClickAppliesAndTheFlipsMirror) {
  open_block(200, 100, 10, 10, 50, 50);
  run(Command::Transform);
  feature::Context c = cx();
  transform_tool::flip(c, true);
  EXPECT_EQ(ts()->params.scale_x, -1.0f);
  transform_tool::flip(c, true);
  EXPECT_EQ(ts()->params.scale_x, 1.0f);
  transform_tool::flip(c, true);
  play(ToolId::Marquee, {double_click({30, 30})});
  EXPECT_FALSE(ts());
  const RasterRgba16& px = *session().document.layers[0].pixels();
  EXPECT_EQ(px.pixel_at(10, 20).r, uint16_t(49 * 97)) << "column 49 lands on column 10";
}

TEST_F(TransformToolTest, TheKPlaneMovesAndOneChannelAlone) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(120, 80, Rgba16{30000, 30000, 30000, 65535}), "c");
  d.mode = Mode::Cmyk;
  d.layers[0].k_plane = from_fn<Rgba16>(120, 80, Rgba16{}, [](uint64_t x, uint64_t) {
    const uint16_t v = x < 40 ? 10000 : 60000;
    return Rgba16{v, v, v, 65535};
  });
  app->documents.add_document(Session(std::move(d), "cmyk"));
  const RasterRgba16 pixels = *session().document.layers[0].pixels();
  // The fourth channel shown alone: the pixels stay, the K plane moves.
  tab().channel_view = {ChannelView::Kind::Colour, 3};
  run(Command::Transform);
  ASSERT_TRUE(ts());
  ASSERT_TRUE(ts()->k);
  play(ToolId::Marquee, drag({60, 40}, {{70, 40}}));
  run(Command::TransformApply);
  const Layer& l = session().document.layers[0];
  EXPECT_TRUE(same_pixels(*l.pixels(), pixels));
  ASSERT_TRUE(l.k_plane);
  EXPECT_EQ(l.k_plane->pixel_at(45, 5).r, 10000) << "column 35 moved to 45";
  EXPECT_EQ(l.k_plane->pixel_at(55, 5).r, 60000);
}

}  // namespace
