// What the tools draw over the photo through their gesture rows, as the canvas calls them: the crop frame with
// its size and straightening angle, the heal band, the clone source cross and the patch tool's outlines.
#include <gtest/gtest.h>

#include "tool_ui_fixture.h"
#include "features/crop/crop_tool.h"
#include "features/paint/paint_stroke.h"
#include "features/paint/patch_tool.h"

namespace {

constexpr ImU32 WHITE = IM_COL32(255, 255, 255, 255);

struct Span {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  bool empty() const { return x0 > x1; }
};

class ToolOverlaysTest : public ToolUiTest {
 protected:
  void SetUp() override {
    ToolUiTest::SetUp();
    app->documents.add_document(small_session("photo", 200, 160));
    feature::Context(*app).library().show(false);
  }
  feature::Context cx() { return feature::Context(*app, w); }
  // The tool's overlay at origin (100, 100) and zoom 2, the pointer hovering at `hover` when given.
  const ImDrawList* draw(ToolId tool, std::optional<Vec2f> hover = std::nullopt) {
    app->tools.set_tool(tool);
    CanvasInput in;
    in.origin = {100, 100};
    in.zoom = 2.0f;
    in.hovered = hover.has_value();
    in.hover = hover;
    in.pointer = hover;
    return frame([&](feature::Context& c) { feature::draw_gesture_overlay(c, tool, in); }, ImVec2(1600, 1000));
  }
  static Span span(const ImDrawList* dl, ImU32 colour) {
    Span s;
    for (const ImDrawVert& v : dl->VtxBuffer)
      if (v.col == colour) {
        s.x0 = std::min(s.x0, v.pos.x), s.y0 = std::min(s.y0, v.pos.y);
        s.x1 = std::max(s.x1, v.pos.x), s.y1 = std::max(s.y1, v.pos.y);
      }
    return s;
  }
  static std::optional<DrawnText> text_of(const ImDrawList* dl, const std::string& want) {
    for (const DrawnText& t : drawn_texts(dl))
      if (unspaced(t.text) == unspaced(want)) return t;
    return std::nullopt;
  }
};

}  // namespace

TEST_F(ToolOverlaysTest, TheCropFrameShowsItsSizeBelowAndTheStraighteningAngle) {
  app->tools.set_tool(ToolId::Crop);
  {
    feature::Context c = cx();
    ASSERT_TRUE(crop_tool::ensure(c));
  }
  CropState& st = *crop_tool::state(cx());
  st.frame.center_x = 50, st.frame.center_y = 40, st.frame.width = 60, st.frame.height = 40, st.frame.angle = 0;
  const ImDrawList* dl = draw(ToolId::Crop);
  // The lowest corner is at y = 100 + 2 × 60; the label's top stands 14 points below it, centred on it.
  const std::optional<DrawnText> size = text_of(dl, "60 \u00D7 40 px");
  ASSERT_TRUE(size);
  EXPECT_NEAR(size->y0, 220.0f + 14.0f, 4.0f);
  EXPECT_GE(size->y0, 220.0f + 14.0f - 0.5f);
  EXPECT_FALSE(text_of(dl, "5.7\u00B0")) << "no angle without a straightening line";
  // The corner handles reach 5 points out (and their outline one more), the edge midpoints 4.
  const Span shade = span(dl, IM_COL32(0, 0, 0, 200));
  EXPECT_NEAR(shade.x0, 100.0f + 2 * 20 - 6.0f, 0.6f);
  EXPECT_NEAR(shade.y1, 220.0f + 6.0f, 0.6f);

  // A line of 100 by 10 document pixels levels 5.7°: the label sits right of and above its end.
  st.line = std::pair{Vec2f{10, 10}, Vec2f{110, 20}};
  dl = draw(ToolId::Crop);
  const std::optional<DrawnText> angle = text_of(dl, "5.7\u00B0");
  ASSERT_TRUE(angle);
  const Vec2f end{100 + 2 * 110.0f, 100 + 2 * 20.0f};
  EXPECT_NEAR(angle->x0, end.x + 12.0f, 2.0f);
  EXPECT_LE(angle->y1, end.y - 12.0f + 0.5f);
  EXPECT_FALSE(span(dl, IM_COL32(0, 0, 0, 170)).empty()) << "the plate under the angle";
  // Short on the screen (under 8 points): no angle.
  st.line = std::pair{Vec2f{10, 10}, Vec2f{13, 10}};
  EXPECT_FALSE(text_of(draw(ToolId::Crop), "0.0\u00B0"));
}

TEST_F(ToolOverlaysTest, HealAndRemoveShowTheBandOfTheStrokeBeingPainted) {
  app->settings.brush[0] = 10;
  EXPECT_TRUE(span(draw(ToolId::Heal), IM_COL32(0, 0, 0, 110)).empty()) << "no stroke, no band";
  cx().state<PaintStroke>().heal_points = {{30, 30}, {40, 30}};
  for (ToolId tool : {ToolId::Heal, ToolId::Remove}) {
    // Two discs of radius 10 points at (160, 160) and (180, 160) and the band between them.
    const Span band = span(draw(tool), IM_COL32(0, 0, 0, 110));
    ASSERT_FALSE(band.empty()) << int(tool);
    // Within the soft edge of the drawing (a line lands half a point down and right).
    EXPECT_NEAR(band.x0, 150.0f, 2.0f);
    EXPECT_NEAR(band.x1, 190.0f, 2.0f);
    EXPECT_NEAR(band.y1, 170.0f, 2.0f);
  }
  // Frames in which the pointer stood still repeat a point and turn the stroke; the band stays around its discs.
  // Sharp turns keep it there too (the discs of radius 10 at the stroke's points bound it).
  cx().state<PaintStroke>().heal_points = {{30, 30}, {30, 30}, {40, 40}, {40, 40}, {40, 40}, {60, 40}, {60, 40},
                                           {45, 35}, {60, 30}};
  const Span turned = span(draw(ToolId::Heal), IM_COL32(0, 0, 0, 110));
  EXPECT_GE(turned.x0, 150.0f - 2.0f);
  EXPECT_GE(turned.y0, 150.0f - 2.0f);
  EXPECT_LE(turned.x1, 230.0f + 2.0f);
  EXPECT_LE(turned.y1, 190.0f + 2.0f);
}

TEST_F(ToolOverlaysTest, TheCloneCrossFollowsThePointerOnceTheOffsetIsFixed) {
  EXPECT_TRUE(span(draw(ToolId::Clone, Vec2f{300, 300}), IM_COL32(0, 0, 0, 170)).empty()) << "no source yet";
  PaintStroke& st = cx().state<PaintStroke>();
  st.clone_source = Vec2f{20, 10};
  struct Case {
    const char* what;
    std::optional<Vec2f> offset, hover;
    Vec2f centre;
  } cases[] = {
      {"the chosen source", std::nullopt, Vec2f{300, 300}, {140, 120}},
      {"pointer plus the fixed offset", Vec2f{5, 5}, Vec2f{160, 160}, {170, 170}},
      {"the offset with the pointer away", Vec2f{5, 5}, std::nullopt, {140, 120}},
  };
  for (const Case& c : cases) {
    st.clone_offset = c.offset;
    const ImDrawList* dl = draw(ToolId::Clone, c.hover);
    const Span dark = span(dl, IM_COL32(0, 0, 0, 170));
    ASSERT_FALSE(dark.empty()) << c.what;
    EXPECT_NEAR((dark.x0 + dark.x1) / 2, c.centre.x, 0.6f) << c.what;
    EXPECT_NEAR((dark.y0 + dark.y1) / 2, c.centre.y, 0.6f) << c.what;
    EXPECT_NEAR(dark.x1 - dark.x0, 14.0f, 0.6f) << c.what;  // 7 points each way
    EXPECT_FALSE(span(dl, WHITE).empty()) << c.what;
  }
  // Another stroke tool shows no cross.
  EXPECT_TRUE(span(draw(ToolId::Brush, Vec2f{160, 160}), IM_COL32(0, 0, 0, 170)).empty());
}

TEST_F(ToolOverlaysTest, ThePatchToolShowsItsOutlineAndTheDraggedSelection) {
  PatchDrag& st = cx().state<PatchDrag>();
  // Drawing: the open outline, white under black dashes.
  st.outline = SelectionDrag{.points = {{10, 10}, {40, 10}, {40, 30}}, .freehand = true};
  const ImDrawList* drawing = draw(ToolId::Patch);
  EXPECT_FALSE(span(drawing, WHITE).empty());
  EXPECT_FALSE(span(drawing, IM_COL32(0, 0, 0, 255)).empty());
  st.outline.reset();
  // Dragging the selected area: the selection's outline moved by the offset, dark under white.
  app->documents.active_tab->session.set_selection(Shape{Shape::Rect{10, 10, 30, 30}});
  EXPECT_TRUE(span(draw(ToolId::Patch), IM_COL32(0, 0, 0, 140)).empty()) << "nothing dragged yet";
  st.active = true;
  st.offset = {15, 5};
  const Span moved = span(draw(ToolId::Patch), IM_COL32(0, 0, 0, 140));
  ASSERT_FALSE(moved.empty());
  EXPECT_NEAR(moved.x0, 100 + 2 * 25.0f, 2.5f);  // a 2-point line with its soft edge
  EXPECT_NEAR(moved.y1, 100 + 2 * 35.0f, 2.5f);
}
