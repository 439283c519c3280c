// The windows of adjustment layers: the commands that add them (onto a new grading layer when needed), the list
// with its numbering, buttons and softness slider, the handle drags and the polygon on the photo, each gesture
// one undo step, with the full-size mask rendered once when the pointer is let go.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "features/grade/windows/grade_window_photo.h"
#include "features/grade/windows/grade_windows.h"
#include "features/levels/adjustments_panel.h"
#include "features/grade/windows/windows_section.h"
#include "tools/tool_ui_fixture.h"

namespace {

class GradeWindowsTest : public ToolUiTest {
 protected:
  static constexpr float WIDTH = 340, HEIGHT = 600;

  void SetUp() override {
    ToolUiTest::SetUp();
    app->documents.add_document(small_session("photo", 400, 300));
    feature::Context(*app).library().show(false);
  }
  OpenDocument& tab() { return *app->documents.active_tab; }
  Session& session() { return tab().session; }
  const Layer& active() { return *session().document.active_layer(); }
  const std::vector<MaskPart>& windows() { return active().mask_parts; }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const HistoryEntry& e : session().history.undo) out.push_back(e.label);
    return out;
  }
  void run(Command c) {
    ASSERT_TRUE(app->commands.available(c));
    app->commands.execute(w, c);
  }
  feature::GradeWindows& state() { return app->registry.state<feature::GradeWindows>(); }

  const ImDrawList* list(Pointer p = {}) {
    return frame([](feature::Context& cx) { windows_list(cx); }, ImVec2(WIDTH, HEIGHT), p, "##windows");
  }
  std::optional<DrawnText> text(const std::string& s) {
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text).find(unspaced(s)) != std::string::npos) return t;
    return std::nullopt;
  }
  // The frame logic's steps after a frame (the settle of the full mask among them), as the App runs them.
  void frame_steps(bool held) {
    w.frame.pointer_held = held;
    feature::Context cx(*app, w);
    for (const auto& step : app->registry.frame_steps(feature::FrameStage::Polls)) step(cx);
    if (!held) app->tools.end_gesture_step();
  }
  // The canvas's claims at a place, with a pointer record made by hand (screen = image at zoom 1).
  bool claim(std::string_view place, CanvasInput in) {
    in.origin = {0, 0};
    in.zoom = 1;
    std::optional<CanvasCursor> cursor;
    feature::Context cx(*app, w);
    return feature::claim_at(cx, place, in, ToolId::Brush, cursor);
  }
  const Tile<uint16_t>& full_tile() { return active().mask->tiles[0]; }
  const Tile<uint16_t>& reduced_tile() { return session().reduced.document.active_layer()->mask->tiles[0]; }
  // Frame steps with the button held until the reduced copy's mask, rendered on the worker, lands (5 s at most);
  // whether it did.
  bool reduced_lands(int tries = 500) {
    const Tile<uint16_t> before = reduced_tile();
    for (int i = 0; i < tries; ++i) {
      frame_steps(true);
      if (!reduced_tile().same_buffer(before)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(GradeWindowsTest, CommandsAddWindowsOnAGradingLayer) {
  // The active layer holds pixels: the first window makes a grading layer above it, as one step.
  run(Command::WindowCircle);
  ASSERT_TRUE(active().is_adjust());
  EXPECT_EQ(active().name, "Color Grade 1");
  EXPECT_EQ(session().document.layers.size(), 2u);
  EXPECT_EQ(session().paint_target, 1);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Add window"}));
  ASSERT_EQ(windows().size(), 1u);
  EXPECT_EQ(windows()[0], window_of_kind(WindowKind::Circle, 400, 300));
  // Rendered at both sizes: dark in the corner, light in the middle.
  EXPECT_EQ(active().mask->pixel_at(0, 0), 0);
  EXPECT_EQ(active().mask->pixel_at(200, 150), 65535);
  EXPECT_TRUE(session().reduced.document.active_layer()->mask);
  // Later windows join the same layer, each selected as it comes.
  run(Command::WindowRect);
  run(Command::WindowLinear);
  EXPECT_EQ(session().document.layers.size(), 2u);
  ASSERT_EQ(windows().size(), 3u);
  EXPECT_EQ(windows()[2], window_of_kind(WindowKind::Linear, 400, 300));
  EXPECT_EQ(state().selected, 2u);
  EXPECT_EQ(labels().size(), 3u);
  // Undo takes the last window back.
  session().undo();
  EXPECT_EQ(session().document.active_layer()->mask_parts.size(), 2u);
}

TEST_F(GradeWindowsTest, FromTheSelection) {
  // Without a selection the command is unavailable; with an ellipse selection it gives an ellipse window.
  EXPECT_FALSE(app->commands.available(Command::WindowSelection));
  Shape s;
  s.v = Shape::Ellipse{100, 100, 300, 200};
  session().set_selection(Shape::feather(s, 20, FeatherSide::Centered));
  run(Command::WindowSelection);
  ASSERT_EQ(windows().size(), 1u);
  const auto& e = std::get<MaskShape::Radial>(windows()[0].shape.v);
  EXPECT_EQ(std::make_tuple(e.cx, e.cy, e.half_width, e.half_height), std::make_tuple(200.f, 150.f, 110.f, 60.f));
}

TEST_F(GradeWindowsTest, RadialAndLinearAdjustmentLayers) {
  run(Command::Linear);
  ASSERT_TRUE(active().is_adjust());
  EXPECT_EQ(active().name, "Linear adjustment");
  EXPECT_EQ(session().paint_target, 1);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Linear adjustment"}));
  ASSERT_EQ(windows().size(), 1u);
  EXPECT_EQ(windows()[0], window_of_kind(WindowKind::Linear, 400, 300));
  run(Command::Radial);
  EXPECT_EQ(active().name, "Radial adjustment");
  EXPECT_EQ(windows()[0], window_of_kind(WindowKind::Circle, 400, 300));
  EXPECT_EQ(session().document.layers.size(), 3u);
}

TEST_F(GradeWindowsTest, ListNumbersKindsAndRemoves) {
  run(Command::WindowCircle);
  run(Command::WindowCircle);
  run(Command::WindowRect);
  list();
  const auto circle1 = text("Circle 1"), circle2 = text("Circle 2"), rect1 = text("Rectangle 1");
  ASSERT_TRUE(circle1 && circle2 && rect1);
  EXPECT_LT(circle1->y0, circle2->y0);
  EXPECT_LT(circle2->y0, rect1->y0);
  // The selected row (the last added) is drawn in the accent, the others light.
  EXPECT_EQ(rect1->colour, IM_COL32(0xf0, 0xa6, 0x3a, 255));
  EXPECT_EQ(circle1->colour, IM_COL32(0xe6, 0xe6, 0xe6, 255));
  EXPECT_TRUE(shows("Softness"));
  // The first row's remove button (the first of the three at its right end).
  const float remove_x = WIDTH - 8.0f - 3 * 22.0f - 4.0f + 11.0f;
  const ImVec2 at{remove_x, (circle1->y0 + circle1->y1) / 2};
  list(Pointer{at});
  list(Pointer{at, {true, false, false}});
  list(Pointer{at});
  frame_steps(false);
  ASSERT_EQ(windows().size(), 2u);
  EXPECT_EQ(labels().back(), "Mask shape");
  list();
  EXPECT_TRUE(text("Circle 1"));
  EXPECT_FALSE(text("Circle 2"));
  EXPECT_TRUE(text("Rectangle 1"));
  // A click on a row selects it; a linear window shows no softness.
  run(Command::WindowLinear);
  list();
  EXPECT_FALSE(shows("Softness"));
  const auto c = text("Circle 1");
  ASSERT_TRUE(c);
  const ImVec2 row{c->x1 + 4, (c->y0 + c->y1) / 2};
  list(Pointer{row});
  list(Pointer{row, {true, false, false}});
  list(Pointer{row});
  EXPECT_EQ(state().selected, 0u);
}

TEST_F(GradeWindowsTest, TheAdjustmentColumnShowsTheSectionOnlyWithWindows) {
  auto column = [&] {
    frame([](feature::Context& cx) { adjustment_column(cx); }, ImVec2(WIDTH, 1400), {}, "##side");
  };
  session().document.add_adjustment_layer("Adjust 1");
  session().sync_reduced();
  column();
  EXPECT_FALSE(shows("Windows"));
  run(Command::WindowRect);
  EXPECT_EQ(session().document.layers.size(), 2u) << "the window joins the active adjustment layer";
  column();
  column();
  EXPECT_TRUE(shows("Windows"));
  EXPECT_TRUE(shows("Rectangle 1"));
  EXPECT_TRUE(shows("Drag the points on the photo."));
}

TEST_F(GradeWindowsTest, GradingPanelTab) {
  auto tab_frame = [&](Pointer p = {}) {
    return frame([](feature::Context& cx) { grade_windows_tab(cx); }, ImVec2(600, 600), p, "##grade-tab");
  };
  tab_frame();
  EXPECT_TRUE(shows("Add window"));
  EXPECT_TRUE(shows("No windows: the node acts on the whole photo."));
  // The first of the 30 px buttons adds a circle on a new grading layer.
  tab_frame();
  const auto title = text("Add window");
  ASSERT_TRUE(title);
  const ImVec2 circle{title->x0 + 15.0f, title->y1 + 8.0f + 15.0f};
  tab_frame(Pointer{circle});
  tab_frame(Pointer{circle, {true, false, false}});
  tab_frame(Pointer{circle});
  ASSERT_EQ(windows().size(), 1u);
  EXPECT_TRUE(active().is_adjust());
  tab_frame();
  EXPECT_TRUE(shows("Circle 1"));
}

TEST_F(GradeWindowsTest, RemovingTheOnlyWindowLeavesNoMask) {
  run(Command::WindowCircle);
  feature::Context cx(*app, w);
  feature::set_active_windows(cx, {}, true);
  EXPECT_FALSE(active().mask);
  list();
  EXPECT_TRUE(shows("No windows: the node acts on the whole photo."));
}

TEST_F(GradeWindowsTest, SoftnessDragRendersTheFullMaskOnce) {
  run(Command::WindowCircle);
  list();
  const auto label = text("Softness");
  ASSERT_TRUE(label);
  const size_t steps = labels().size();
  const float y = label->y0 - 1.0f + 16.0f + 7.0f;
  const Tile<uint16_t> full_before = full_tile();
  int full_renders = 0, reduced_renders = 0;
  Tile<uint16_t> full_seen = full_tile(), reduced_seen = reduced_tile();
  auto count = [&] {
    if (!full_tile().same_buffer(full_seen)) ++full_renders, full_seen = full_tile();
    if (!reduced_tile().same_buffer(reduced_seen)) ++reduced_renders, reduced_seen = reduced_tile();
  };
  list(Pointer{ImVec2{60, y}});
  for (float x : {60.f, 90.f, 120.f, 150.f}) {
    list(Pointer{ImVec2{x, y}, {true, false, false}});
    if (windows()[0].feather != 0.5f) {
      EXPECT_TRUE(reduced_lands());
    }
    count();
  }
  EXPECT_EQ(full_renders, 0) << "the full mask waits while the button is held";
  EXPECT_GE(reduced_renders, 2);
  EXPECT_TRUE(state().mask_pending);
  list(Pointer{ImVec2{150, y}});
  frame_steps(false);
  count();
  EXPECT_EQ(full_renders, 1);
  EXPECT_FALSE(state().mask_pending);
  EXPECT_FALSE(full_tile().same_buffer(full_before));
  EXPECT_NE(windows()[0].feather, 0.5f);
  EXPECT_EQ(labels().size(), steps + 1);
  EXPECT_EQ(labels().back(), "Mask shape");
}

TEST_F(GradeWindowsTest, HandleDragOnThePhoto) {
  run(Command::WindowRect);  // centre (200, 150), half sizes (100, 75)
  EXPECT_EQ(active().mask->pixel_at(330, 150), 0);
  const size_t steps = labels().size();
  int full_renders = 0;
  Tile<uint16_t> full_seen = full_tile();
  // Hovering the width handle takes the pointer (the open hand) without changing anything.
  CanvasInput hover;
  hover.hovered = true;
  hover.hover = Vec2f{300, 150};
  EXPECT_TRUE(claim("grade-windows", hover));
  EXPECT_FALSE(claim("grade-windows", CanvasInput{.hovered = true, .hover = Vec2f{20, 20}}));
  // Press on the width handle and drag right by 40, then let go.
  CanvasInput in;
  in.hovered = in.held = in.drag_started = in.dragged = true;
  in.press_origin = Vec2f{300, 150};
  in.pointer = Vec2f{306, 150};
  EXPECT_TRUE(claim("grade-windows", in));
  in.drag_started = false;
  for (float x : {310.f, 330.f, 340.f}) {
    in.pointer = Vec2f{x, 170};
    EXPECT_TRUE(claim("grade-windows", in));
    if (!full_tile().same_buffer(full_seen)) ++full_renders, full_seen = full_tile();
  }
  EXPECT_EQ(full_renders, 0);
  in.held = in.dragged = false;
  in.drag_stopped = true;
  EXPECT_TRUE(claim("grade-windows", in));
  if (!full_tile().same_buffer(full_seen)) ++full_renders;
  EXPECT_EQ(full_renders, 1);
  const auto& r = std::get<MaskShape::Rect>(windows()[0].shape.v);
  EXPECT_FLOAT_EQ(r.half_width, 140);
  EXPECT_FLOAT_EQ(r.half_height, 75);
  EXPECT_EQ(labels().size(), steps + 1);
  EXPECT_EQ(labels().back(), "Mask shape");
  EXPECT_FALSE(state().drag);
  EXPECT_GT(active().mask->pixel_at(330, 150), 0) << "the wider window reaches there, fully rendered";
}

// While the button is held the frame renders no mask: the reduced copy's follows from the worker, equal to a
// render of the windows it was asked for; a render outdated by a later change (an undo, the drag's end) is never
// shown over it.
TEST_F(GradeWindowsTest, HeldChangesRenderTheReducedMaskOnAWorker) {
  run(Command::WindowRect);  // centre (200, 150), half sizes (100, 75)
  const Document& reduced = session().reduced.document;
  const float scale = static_cast<float>(reduced.width) / 400.0f;
  CanvasInput in;
  in.hovered = in.held = in.drag_started = in.dragged = true;
  in.press_origin = Vec2f{300, 150};
  in.pointer = Vec2f{340, 150};
  const Tile<uint16_t> before = reduced_tile();
  ASSERT_TRUE(claim("grade-windows", in));
  in.drag_started = false;
  in.pointer = Vec2f{360, 150};
  ASSERT_TRUE(claim("grade-windows", in));
  EXPECT_TRUE(reduced_tile().same_buffer(before)) << "the frame itself rendered the reduced mask";
  EXPECT_FLOAT_EQ(std::get<MaskShape::Rect>(windows()[0].shape.v).half_width, 160);
  EXPECT_FLOAT_EQ(std::get<MaskShape::Rect>(reduced.active_layer()->mask_parts[0].shape.v).half_width, 160)
      << "the outline follows the pointer at once";
  ASSERT_TRUE(reduced_lands());
  const RasterU16 expected = render_gradient_mask(windows(), reduced.width, reduced.height, scale);
  const RasterU16& shown = *reduced.active_layer()->mask;
  for (uint64_t y = 0; y < reduced.height; y += 7)
    for (uint64_t x = 0; x < reduced.width; x += 7) ASSERT_EQ(shown.pixel_at(x, y), expected.pixel_at(x, y)) << x << "," << y;

  // A request still on its way when the drag ends: the full render of the final windows stays.
  in.pointer = Vec2f{250, 150};
  ASSERT_TRUE(claim("grade-windows", in));
  in.held = in.dragged = false;
  in.drag_stopped = true;
  in.pointer = Vec2f{380, 150};
  ASSERT_TRUE(claim("grade-windows", in));
  const Tile<uint16_t> final_tile = reduced_tile();
  EXPECT_FALSE(reduced_lands(50)) << "an outdated render replaced the final mask";
  EXPECT_TRUE(reduced_tile().same_buffer(final_tile));
  EXPECT_FLOAT_EQ(std::get<MaskShape::Rect>(windows()[0].shape.v).half_width, 180);
  EXPECT_GT(reduced.active_layer()->mask->pixel_at(static_cast<uint64_t>(370 * scale), static_cast<uint64_t>(150 * scale)), 0);
}

TEST_F(GradeWindowsTest, HandleHitTestOfTheWindows) {
  // Window 0 selected with its width handle at (140, 50); window 1's centre at (150, 50).
  const std::vector<MaskPart> ws = {MaskPart{MaskShape{MaskShape::Radial{100, 50, 40, 20, 0}}, 0.5f},
                                    MaskPart{MaskShape{MaskShape::Radial{150, 50, 40, 20, 0}}, 0.5f}};
  // 11.5 px from the selected width handle (score 9.5) beats the other centre 10 px away (score 10).
  auto hit = hit_window_handle(ws, 0, {140, 50 - 11.5f}, {0, 0}, 1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(std::make_pair(hit->window, hit->kind), std::make_pair(size_t{0}, MaskHandle::Width));
  EXPECT_FALSE(hit_window_handle(ws, 0, {140, 50 - 12.5f}, {0, 0}, 1));
  // The turn handle of the selected window and a polygon corner come back as their kinds.
  hit = hit_window_handle(ws, 1, {150, 25}, {0, 0}, 1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, MaskHandle::Turn);
  const std::vector<MaskPart> poly = {*polygon_window({{0, 0}, {100, 0}, {0, 100}})};
  hit = hit_window_handle(poly, 0, {101, 1}, {0, 0}, 1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(std::make_pair(hit->kind, hit->corner), std::make_pair(MaskHandle::Corner, size_t{1}));
  // A window read with a NaN centre is never hit.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(hit_window_handle({MaskPart{MaskShape{MaskShape::Radial{nan, 50, 40, 20, 0}}}}, 0, {100, 50}, {0, 0}, 1));
}

TEST_F(GradeWindowsTest, PolygonClickedOnThePhoto) {
  run(Command::WindowPolygon);
  ASSERT_TRUE(state().polygon);
  auto click = [&](float x, float y, uint8_t count = 1) {
    CanvasInput in;
    in.hovered = in.clicked = true;
    in.click_count = count;
    in.pointer = in.hover = Vec2f{x, y};
    return claim("window-polygon", in);
  };
  EXPECT_TRUE(click(10, 10));
  EXPECT_TRUE(click(200, 10));
  // Two corners: a click on the first adds a third corner there, it does not close.
  EXPECT_TRUE(click(12, 12));
  EXPECT_EQ(state().polygon->size(), 3u);
  EXPECT_TRUE(click(100, 200));
  // Delete takes the last corner back; a click within 10 px of the first closes.
  feature::Context cx(*app, w);
  feature::claim_key(cx, "window-polygon", ToolKey::Delete);
  EXPECT_EQ(state().polygon->size(), 3u);
  EXPECT_TRUE(click(100, 200));
  EXPECT_TRUE(click(17, 15));
  EXPECT_FALSE(state().polygon);
  ASSERT_EQ(windows().size(), 1u);
  EXPECT_EQ(std::get<MaskShape::Polygon>(windows()[0].shape.v).points,
            (std::vector<std::pair<float, float>>{{10, 10}, {200, 10}, {12, 12}, {100, 200}}));
  EXPECT_EQ(labels().back(), "Add window");
  // Two corners and a double-click add nothing; Escape drops a polygon; the command again cancels one.
  run(Command::WindowPolygon);
  click(10, 10);
  click(50, 10, 2);
  EXPECT_FALSE(state().polygon);
  EXPECT_EQ(windows().size(), 1u);
  run(Command::WindowPolygon);
  click(10, 10);
  feature::claim_key(cx, "window-polygon", ToolKey::Escape);
  EXPECT_FALSE(state().polygon);
  run(Command::WindowPolygon);
  run(Command::WindowPolygon);
  EXPECT_FALSE(state().polygon);
  EXPECT_FALSE(claim("window-polygon", CanvasInput{.hovered = true, .clicked = true}));
}

TEST_F(GradeWindowsTest, QualifierPickIsArmedAndDisarmed) {
  run(Command::GradeQualifier);
  EXPECT_TRUE(state().qualifier_pick);
  // Starting a polygon ends the pick; the command toggles it.
  run(Command::WindowPolygon);
  EXPECT_FALSE(state().qualifier_pick);
  run(Command::GradeQualifier);
  run(Command::GradeQualifier);
  EXPECT_FALSE(state().qualifier_pick);
  session().document.mode = Mode::Gray;
  EXPECT_FALSE(app->commands.available(Command::GradeQualifier));
}

TEST_F(GradeWindowsTest, QualifierPickOnThePhoto) {
  run(Command::GradeQualifier);
  auto click = [&](float x, float y, bool shift) {
    ImGui::GetIO().KeyShift = shift;
    // A press at the image point (screen = image at zoom 1), offered to the armed eyedroppers.
    claim("eyedropper", CanvasInput{.hovered = true, .pressed = true, .pointer = Vec2f{x, y}});
    ImGui::GetIO().KeyShift = false;
  };
  // Shift on a photo without a grading layer: one is made, the qualifier fitted to the colour, still armed.
  click(100, 100, true);
  ASSERT_TRUE(active().is_adjust());
  const Qualifier& q = active().adjustments()->grade.qualifier;
  EXPECT_TRUE(q.on);
  EXPECT_LT(q.lum[1], 0.5f);  // a dark photo: only dark colours are selected
  EXPECT_TRUE(state().qualifier_pick);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Qualifier"}));
  EXPECT_EQ(session().document.shown_selection, active().id);
  // A plain click replaces it and disarms; outside the photo nothing happens and no step is pushed.
  click(500, 100, false);
  EXPECT_EQ(labels().size(), 1u);
  click(50, 50, false);
  EXPECT_FALSE(state().qualifier_pick);
  EXPECT_EQ(labels().size(), 2u);
  EXPECT_EQ(session().document.layers.size(), 2u);
  // Shift+H hides the selection view and shows it again, with no undo step.
  run(Command::GradeMatte);
  EXPECT_FALSE(session().document.shown_selection);
  EXPECT_FALSE(session().reduced.document.shown_selection);
  run(Command::GradeMatte);
  EXPECT_EQ(session().document.shown_selection, active().id);
  EXPECT_EQ(labels().size(), 2u);
}

}  // namespace
