// The gradient pop-up in a headless interface context: stops added by clicks, dragged, removed and re-sorted,
// midpoints held inside their segment, and what the bar and its handles put on the draw list.
#include <gtest/gtest.h>

#include "tools/tool_ui_fixture.h"
#include "features/gradient/gradient_popup.h"
#include "features/gradient/gradient_preview.h"
#include "host/services/tools/tools_service.h"

namespace {

constexpr ImU32 BAR_GROUND = IM_COL32(200, 200, 200, 255);
constexpr ImU32 ACCENT = IM_COL32(240, 166, 58, 255);

struct Bar {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  float x_at(float t) const { return x0 + (x1 - x0) * t; }
  float colour_row() const { return y1 + 8; }
  float opacity_row() const { return y0 - 8; }
};

class GradientPopupTest : public ToolUiTest {
 protected:
  void SetUp() override {
    ToolUiTest::SetUp();
    app->settings.gradient = GradientSettings::defaults();
    feature::Context cx(*app, w);
    float* m = cx.tools().main_colour();
    float* s = cx.tools().secondary_colour();
    m[0] = 1, m[1] = 0, m[2] = 0;
    s[0] = 0, s[1] = 0, s[2] = 1;
  }
  const ImDrawList* draw(Pointer p = {}) {
    return frame([](feature::Context& cx) { gradient_popup(cx, ImVec2(380, 0)); }, ImVec2(700, 600), p);
  }
  // The wide bar: the ground vertices far right of the preset swatches.
  Bar bar() {
    const ImDrawList* dl = draw();
    Bar b;
    for (const ImDrawVert& v : dl->VtxBuffer)
      if (v.col == BAR_GROUND && v.pos.x > 300) b.y0 = std::min(b.y0, v.pos.y), b.y1 = std::max(b.y1, v.pos.y);
    for (const ImDrawVert& v : dl->VtxBuffer)
      if (v.col == BAR_GROUND && v.pos.y >= b.y0 - 0.5f) b.x0 = std::min(b.x0, v.pos.x), b.x1 = std::max(b.x1, v.pos.x);
    // The anti-aliased ground's solid vertices sit half a point inside its rectangle.
    b.x0 -= 0.5f, b.y0 -= 0.5f, b.x1 += 0.5f, b.y1 += 0.5f;
    return b;
  }
  void click(ImVec2 at) {
    draw(Pointer{at});
    Pointer down{at};
    down.down[0] = true;
    draw(down);
    draw(Pointer{at});
  }
  // Press at a, move to b in steps, let go at b.
  void drag(ImVec2 a, ImVec2 b) {
    draw(Pointer{a});
    Pointer p{a};
    p.down[0] = true;
    draw(p);
    for (int i = 1; i <= 4; ++i) {
      p.at = ImVec2(a.x + (b.x - a.x) * float(i) / 4, a.y + (b.y - a.y) * float(i) / 4);
      draw(p);
    }
    draw(Pointer{b});
  }
  GradientSettings& g() { return app->settings.gradient; }
  StopRef selected() { return feature::Context(*app, w).state<GradientPanelState>().selected; }
};

}  // namespace

TEST_F(GradientPopupTest, ClicksAddStopsWithTheGradientsColourAndSelectThem) {
  const Bar b = bar();
  ASSERT_GT(b.x1 - b.x0, 340.0f);
  EXPECT_NEAR(b.y1 - b.y0, 28.0f, 0.5f);
  // Below the middle: a colour stop of the main-to-secondary gradient's colour there; the source turns custom.
  const float main[3] = {1, 0, 0}, second[3] = {0, 0, 1};
  const std::array<float, 4> mid = to_gradient(g(), main, second).color_at(0.25f);
  click({b.x_at(0.25f), b.y1 - 4});
  ASSERT_EQ(g().source, GradientSource::Custom);
  ASSERT_EQ(g().colors.size(), 3u);
  EXPECT_NEAR(g().colors[1][0], 0.25f, 0.01f);
  EXPECT_NEAR(g().colors[1][1], mid[0], 0.02f);
  EXPECT_EQ(g().colors[1][4], 0.5f);
  EXPECT_EQ(selected(), (StopRef{StopKind::Colour, 1}));
  // The selected stop is outlined in the accent colour, under the bar.
  const ImDrawList* dl = draw();
  const float sx = b.x_at(g().colors[1][0]);
  float ax0 = 1e9f, ax1 = -1e9f;
  for (const ImDrawVert& v : dl->VtxBuffer)
    if (v.col == ACCENT && std::abs(v.pos.y - b.colour_row()) < 9.0f) ax0 = std::min(ax0, v.pos.x), ax1 = std::max(ax1, v.pos.x);
  EXPECT_NEAR((ax0 + ax1) / 2, sx, 1.0f);
  // One handle outlined: 12 wide and its 2-point stroke with mitred corners, far less than the next handle away.
  EXPECT_GE(ax1 - ax0, 12.0f);
  EXPECT_LT(ax1 - ax0, 20.0f);
  // Above the middle: an opacity stop with the gradient's opacity there.
  click({b.x_at(0.6f), b.y0 + 3});
  ASSERT_EQ(g().alphas.size(), 3u);
  EXPECT_NEAR(g().alphas[1][0], 0.6f, 0.01f);
  EXPECT_EQ(g().alphas[1][1], 1.0f);
  EXPECT_EQ(selected(), (StopRef{StopKind::Opacity, 1}));
}

TEST_F(GradientPopupTest, DraggedStopsMoveSortAndLeaveOnlyAboveTwo) {
  const Bar b = bar();
  // Two colour stops (grabbing one freezes main to secondary): dragged far below, the stop only moves.
  drag({b.x1, b.colour_row()}, {b.x_at(0.5f), b.colour_row() + 40});
  ASSERT_EQ(g().colors.size(), 2u);
  EXPECT_NEAR(g().colors[1][0], 0.5f, 0.01f);
  // A third stop; dragged 31 below its row, it goes and nothing stays selected.
  click({b.x_at(0.8f), b.colour_row()});
  ASSERT_EQ(g().colors.size(), 3u);
  ASSERT_EQ(selected(), (StopRef{StopKind::Colour, 2}));
  drag({b.x_at(0.8f), b.colour_row()}, {b.x_at(0.8f), b.colour_row() + 31});
  EXPECT_EQ(g().colors.size(), 2u);
  EXPECT_EQ(selected().kind, StopKind::None);
  // Dragged past its neighbour, a stop is sorted into place on release and stays selected.
  drag({b.x0, b.colour_row()}, {b.x_at(0.9f), b.colour_row()});
  ASSERT_EQ(g().colors.size(), 2u);
  EXPECT_NEAR(g().colors[1][0], 0.9f, 0.01f);
  EXPECT_EQ(g().colors[1][1], 1.0f);  // the main colour's stop that started at 0
  EXPECT_EQ(selected(), (StopRef{StopKind::Colour, 1}));
}

TEST_F(GradientPopupTest, MidpointsStayInsideTheirSegment) {
  g().source = GradientSource::Custom;
  const Bar b = bar();
  click({b.x0, b.colour_row()});  // select the first colour stop: its segment's diamond shows
  ASSERT_EQ(selected(), (StopRef{StopKind::Colour, 0}));
  const ImDrawList* dl = draw();
  EXPECT_TRUE(vertex_near(dl, ImVec2(b.x_at(0.5f), b.colour_row() + 2 - 4), IM_COL32(230, 230, 230, 255), 1.5f));
  drag({b.x_at(0.5f), b.colour_row()}, {b.x1 + 50, b.colour_row()});
  EXPECT_FLOAT_EQ(g().colors[0][4], 0.95f);
  click({b.x0, b.colour_row()});
  drag({b.x_at(0.95f), b.colour_row()}, {b.x0 - 50, b.colour_row()});
  EXPECT_FLOAT_EQ(g().colors[0][4], 0.05f);
  // The stop hit test: the nearest stop within 7 on its row, none between the rows.
  EXPECT_EQ(gradient_stop_hit(100, g().colors, g().alphas, {0, 60}, {200, 90}, 50, 195, 104),
            (StopRef{StopKind::Colour, 1}));
  EXPECT_EQ(gradient_stop_hit(100, g().colors, g().alphas, {0, 60}, {200, 90}, 50, 6, 45),
            (StopRef{StopKind::Opacity, 0}));
  EXPECT_EQ(gradient_stop_hit(100, g().colors, g().alphas, {0, 60}, {200, 90}, 50, 100, 75).kind, StopKind::None);
}

TEST_F(GradientPopupTest, StopFieldsAndTheNarrowBar) {
  // With the swatches as the source a selected colour stop shows only the hint.
  feature::Context(*app, w).state<GradientPanelState>().selected = {StopKind::Colour, 0};
  draw();
  EXPECT_TRUE(shows("Click by the bar"));
  g().source = GradientSource::Custom;
  draw();
  EXPECT_TRUE(shows("Location"));
  EXPECT_FALSE(shows("Click by the bar"));
  // The bar shows a narrow gradient with at least two strips.
  const ImDrawList* dl = frame(
      [](feature::Context&) {
        gradient_bar(ImGui::GetWindowDrawList(), {10, 10}, {13, 30}, Gradient::two_colors({1, 0, 0}, {0, 0, 1}));
      },
      ImVec2(100, 100));
  EXPECT_TRUE(vertex_near(dl, {10, 10}, IM_COL32(255, 0, 0, 255), 0.01f));
  EXPECT_TRUE(vertex_near(dl, {13, 10}, IM_COL32(0, 0, 255, 255), 0.01f));
}
