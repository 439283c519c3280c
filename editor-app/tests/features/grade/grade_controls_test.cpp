// The grading panel's controls on their own: the shared value texts, the wheel (sizes, relative drags, the rim,
// the readout), curve points, the warper's hits and drags, harmony grabs, zone ranges and the qualifier's bars,
// with the wheel and curve plot also driven by synthetic pointer frames.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/frame_helpers.h"
#include "kit/number_text.h"
#include "kit/slider_texts.h"
#include "features/grade/panel/color_wheel.h"
#include "features/grade/panel/grade_nodes.h"
#include "features/grade/panel/curve_points.h"
#include "features/grade/panel/curves_tab.h"
#include "features/grade/panel/harmony_tab.h"
#include "features/grade/panel/qualifier_bars.h"
#include "features/grade/panel/warper_tab.h"
#include "features/grade/panel/wheels_tab.h"
#include "features/grade/panel/zones_tab.h"
#include "tools/tool_ui_fixture.h"

namespace {

const std::string MINUS = "\xE2\x88\x92";

TEST(GradeValueTexts, SharedRules) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {widgets::pixels_text(12.0f), "12 px"},
      {widgets::pixels_text(12.5f), "12 px"},  // halves to the even neighbour
      {widgets::pixels_text(13.5f), "14 px"},
      {widgets::signed_degrees_text(1.5f), "+1.50\xC2\xB0"},
      {widgets::signed_degrees_text(-1.234f), MINUS + "1.23\xC2\xB0"},
      {widgets::signed_tenths_text(2.5f), "+2.5"},
      {widgets::signed_tenths_text(-0.3f), MINUS + "0.3"},
      {widgets::signed_whole_text(40.0f), "+40"},
      {widgets::signed_whole_text(-15.0f), MINUS + "15"},
      {widgets::signed_whole_text(0.0f), "+0"},
      {widgets::signed_whole_text(-0.4f), MINUS + "0"},  // the value's sign, not the rounded number's
      {format_field_value(299.9999995, 1), "300"},
      {format_field_value(12.5, 1), "12.50"},
      {format_field_value(12.5, 0), "12,50"},
      // The grading sliders: signed hundredths, stops, percent.
      {widgets::signed_hundredths_text(0.25f), "+25"},
      {widgets::signed_hundredths_text(-0.1f), MINUS + "10"},
      {widgets::signed_hundredths_text(0.0f), "0"},
      {widgets::signed_hundredths_text(0.35f), "+35"},
      {widgets::stops_value_text(-1.5f), MINUS + "1.50 EV"},
      {widgets::stops_value_text(0.5f), "+0.50 EV"},
      {widgets::stops_value_text(0.0f), "0"},
      {format_percent(0.5f), "50 %"},
      {format_percent(0.6f), "60 %"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  // Typed into a grading slider: "nan" and "1e40" are no numbers, so the value stays as it was.
  EXPECT_FALSE(widgets::parse_number_text("nan"));
  EXPECT_FALSE(widgets::parse_number_text("1e40"));
  EXPECT_EQ(widgets::parse_number_text("\xE2\x88\x92" "0.25"), -0.25f);
  // Nothing hyphenated is left in the signed rules.
  for (float v : {-0.001f, -89.5f, -1e6f})
    for (const std::string& s : {widgets::signed_whole_text(v), widgets::signed_hundredths_text(v),
                                 widgets::signed_tenths_text(v), widgets::signed_degrees_text(v),
                                 widgets::stops_value_text(v)})
      EXPECT_EQ(s.find('-'), std::string::npos) << s;
}

TEST(ColorWheel, SizesDragsRimAndReadout) {
  // A content area of 1000 px with 4 px spacing gives 198, limited to 190; 560 gives 88, raised to 100.
  EXPECT_EQ(wheel_cell_width(1000, 4), 190);
  EXPECT_EQ(wheel_cell_width(560, 4), 100);
  EXPECT_EQ(wheel_cell_width(900, 4), 173);
  // 40 px to the right on a 190 px wheel (R 92) moves x by 0.217; with Shift by 0.054; up moves y up.
  float x = 0, y = 0;
  wheel_drag(x, y, 40, 0, 92, false);
  EXPECT_NEAR(x, 0.2174f, 1e-4f);
  EXPECT_EQ(y, 0);
  x = 0;
  wheel_drag(x, y, 40, 0, 92, true);
  EXPECT_NEAR(x, 0.0543f, 1e-4f);
  wheel_drag(x, y, 0, -92, 92, false);
  EXPECT_NEAR(y, 0.5f, 1e-5f);
  // On the rim, pushing further out keeps the length 1; moving along it turns it.
  x = 1, y = 0;
  wheel_drag(x, y, 50, 0, 92, false);
  EXPECT_FLOAT_EQ(x, 1);
  EXPECT_FLOAT_EQ(y, 0);
  wheel_drag(x, y, 0, -46, 92, false);
  EXPECT_NEAR(std::hypot(x, y), 1, 1e-6f);
  EXPECT_GT(y, 0.2f);
  // The readout: hyphen-minus, two decimals.
  EXPECT_EQ(wheel_readout(0.5f, 0), "R +0.50  G -0.25  B -0.25");
  EXPECT_EQ(wheel_readout(-0.5f, 0.8660254f), "R -0.50  G +1.00  B -0.50");
  EXPECT_EQ(wheel_readout(0, 0), "R +0.00  G +0.00  B +0.00") << "the centre pushes no channel, blue's -0 included";
}

class WheelUi : public ToolUiTest {
 protected:
  float x = 0, y = 0;
  const ImDrawList* wheel(Pointer p = {}) {
    return frame([this](feature::Context&) { color_wheel("t", x, y, 190); }, ImVec2(400, 400), p, "##wheel");
  }
};

TEST_F(WheelUi, RelativeDragDoubleClickAndLine) {
  // The window's padding puts the wheel at (8, 8): centre (103, 103), R 92.
  const ImVec2 c(103, 103);
  const ImDrawList* dl = wheel(Pointer{c});
  // Centred: no line from the centre; the disc's centre is grey 107.
  EXPECT_TRUE(vertex_near(dl, c, IM_COL32(107, 107, 107, 255), 0.01f));
  EXPECT_FALSE(vertex_near(dl, c, IM_COL32(120, 120, 120, 120), 1.5f));
  // Pressing off-centre does not jump; a 40 px drag over two frames moves x by 0.217.
  wheel(Pointer{ImVec2(130, 110), {true}});
  EXPECT_EQ(x, 0);
  wheel(Pointer{ImVec2(150, 110), {true}});
  wheel(Pointer{ImVec2(170, 110), {true}});
  wheel(Pointer{ImVec2(170, 110), {}, 0.5f});
  EXPECT_NEAR(x, 0.2174f, 1e-4f);
  EXPECT_NEAR(y, 0, 1e-6f);
  // Shift drags finer.
  wheel(Pointer{ImVec2(103, 103), {true}, 1.0f / 60, false, true});
  wheel(Pointer{ImVec2(143, 103), {true}, 1.0f / 60, false, true});
  wheel(Pointer{ImVec2(143, 103), {}, 0.5f});
  EXPECT_NEAR(x, 0.2174f + 0.0543f, 1e-4f);
  // A drag that leaves the control keeps acting, and the puck stays on the rim.
  wheel(Pointer{ImVec2(103, 103), {true}});
  wheel(Pointer{ImVec2(103, 380), {true}});
  wheel(Pointer{ImVec2(103, 380), {}, 0.5f});
  EXPECT_NEAR(std::hypot(x, y), 1, 1e-5f);
  EXPECT_LT(y, -0.9f);
  dl = wheel(Pointer{ImVec2(103, 103), {}, 0.5f});
  EXPECT_TRUE(vertex_near(dl, c, IM_COL32(120, 120, 120, 120), 1.5f));
  // A double click centres it.
  wheel(Pointer{ImVec2(110, 110), {true}, 0.05f});
  wheel(Pointer{ImVec2(110, 110), {}, 0.05f});
  wheel(Pointer{ImVec2(110, 110), {true}, 0.05f});
  wheel(Pointer{ImVec2(110, 110), {}, 0.05f});
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// Two wheels side by side, the second one scrolled out of the window's view on demand; a scrolled-out item runs
// no button logic, so its release goes unseen.
class TwoWheelsUi : public ToolUiTest {
 protected:
  float lift_x = 0, lift_y = 0, gain_x = 0, gain_y = 0;
  int gain_hidden = 0;  // 1: out of view, 2: disabled
  void wheels(Pointer p = {}) {
    frame(
        [this](feature::Context&) {
          color_wheel("lift", lift_x, lift_y, 190);
          ImGui::SameLine();
          if (gain_hidden == 1) ImGui::SetCursorPosY(3000);
          ImGui::BeginDisabled(gain_hidden == 2);
          if (gain_hidden != 3) color_wheel("gain", gain_x, gain_y, 190);
          ImGui::EndDisabled();
        },
        ImVec2(500, 400), p, "##wheels");
  }
};

// A drag belongs to the wheel it started on: a release the wheel did not see (out of view in that frame) ends
// its drag all the same, so moving to the other wheel and dragging there leaves it where it was.
TEST_F(TwoWheelsUi, ADragEndsWithItsReleaseEvenWhenTheWheelMissedIt) {
  const ImVec2 gain(300, 103), lift(103, 103);
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode == 1 ? "released out of view" : mode == 2 ? "released while disabled" : "released undrawn");
    lift_x = lift_y = gain_x = gain_y = 0;
    wheels(Pointer{gain, {}, 1.0f});
    wheels(Pointer{gain, {true}});
    wheels(Pointer{ImVec2(gain.x + 20, gain.y), {true}});
    const float kept_x = gain_x, kept_y = gain_y;
    ASSERT_GT(kept_x, 0.05f);
    gain_hidden = mode;
    wheels(Pointer{ImVec2(gain.x + 20, gain.y), {}});
    gain_hidden = 0;
    // The pointer goes to the lift wheel and drags there.
    wheels(Pointer{lift, {}, 1.0f});
    wheels(Pointer{lift, {true}});
    wheels(Pointer{ImVec2(lift.x - 20, lift.y), {true}});
    wheels(Pointer{ImVec2(lift.x - 20, lift.y), {}, 1.0f});
    EXPECT_EQ(gain_x, kept_x);
    EXPECT_EQ(gain_y, kept_y);
    EXPECT_LT(lift_x, -0.05f) << "the lift wheel did not take its drag";
  }
}

// The node picker fills the side column beside its button, and a name longer than the box ends in an ellipsis
// instead of being cut mid-word ("Grada" of "Gradación 1"), in both languages.
TEST_F(ToolUiTest, TheNodePickerShowsItsNameWholeOrEllipsized) {
  for (Lang lang : {Lang::Es, Lang::En}) {
    app->settings.lang = lang;
    const ImDrawList* dl = frame([](feature::Context& cx) { grade_node_picker(cx, 150.0f); }, ImVec2(300, 200));
    const std::string none(i18n::tr(app->lang(), "grade.node.none"));
    const std::string first = none.substr(0, none.find(' '));
    std::optional<DrawnText> shown;
    for (const DrawnText& t : drawn_texts(dl))
      if (t.text.rfind(first, 0) == 0) shown = t;
    ASSERT_TRUE(shown) << none;
    const bool whole = unspaced(shown->text) == unspaced(none);
    const bool ellipsized = shown->text.size() >= 3 && shown->text.substr(shown->text.size() - 3) == "\xE2\x80\xA6";
    EXPECT_TRUE(whole || ellipsized) << shown->text;
    // The text ends left of the combo's arrow, which sits at the box's right end before the new-node button.
    const float box_right = ImGui::GetStyle().WindowPadding.x + 150.0f - 26.0f - ImGui::GetStyle().ItemSpacing.x;
    EXPECT_LT(shown->x1, box_right - ImGui::GetFrameHeight() + 1.0f) << shown->text;
    EXPECT_GT(shown->text.size(), 6u) << "the box shows only " << shown->text;
  }
}

TEST(CurvePoints, AnchorsLimitAndSorting) {
  GradeCurve c;
  std::vector<GradePoint> pts;
  // The first point on a hue curve brings anchors 0.09 either side, wrapped across the seam.
  ASSERT_EQ(insert_curve_point(pts, c, 0.05f, true), 2u);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_NEAR(pts[0].x, 0.96f, 1e-6f);
  EXPECT_NEAR(pts[1].x, 0.14f, 1e-6f);
  EXPECT_EQ(pts[0].y, 0);
  store_points(c, pts, std::nullopt);
  EXPECT_EQ(c.n, 3u);
  EXPECT_NEAR(c.pts[0].x, 0.05f, 1e-6f);
  EXPECT_NEAR(c.pts[2].x, 0.96f, 1e-6f);
  EXPECT_FALSE(curve_shows_change(c));
  // A later point sits on the curve as drawn; a non-periodic first point brings no anchors.
  GradeCurve lum;
  std::vector<GradePoint> l;
  insert_curve_point(l, lum, 0.5f, false);
  EXPECT_EQ(l.size(), 1u);
  // A point dragged past its neighbour is followed; x caps at 0.999 when inserted.
  std::vector<GradePoint> moved = used_points(c);
  moved[0] = {0.5f, 0.4f};
  EXPECT_EQ(store_points(c, moved, GradePoint{0.5f, 0.4f}), 1u);
  EXPECT_TRUE(curve_shows_change(c));
  std::vector<GradePoint> edge;
  insert_curve_point(edge, lum, 1.5f, false);
  EXPECT_FLOAT_EQ(edge[0].x, 0.999f);
  // No thirteenth point.
  std::vector<GradePoint> full(12, GradePoint{0.1f, 0});
  EXPECT_FALSE(insert_curve_point(full, c, 0.3f, true));
  EXPECT_EQ(full.size(), 12u);
  // A file's count over twelve reads only twelve; NaN points sort without harm and count as a change.
  GradeCurve bad;
  bad.n = 1000;
  bad.pts[3].y = NAN;
  EXPECT_EQ(used_points(bad).size(), 12u);
  EXPECT_TRUE(curve_shows_change(bad));
  store_points(bad, used_points(bad), std::nullopt);
  EXPECT_EQ(bad.n, 12u);
}

class CurvesUi : public ToolUiTest {
 protected:
  Grade g;
  size_t selected = 0;
  const ImDrawList* draw(Pointer p = {}) {
    return frame([this](feature::Context& cx) { grade_curves_tab(cx.lang(), g, selected); }, ImVec2(700, 300), p,
                 "##c");
  }
};

TEST_F(CurvesUi, ClickInsertsDragMovesAndOffDeletes) {
  const ImDrawList* dl = draw();
  // Find the plot: the strip's first segment is at its bottom-left. The plot spans the window's width less
  // padding; a click in the middle row adds three points on an empty hue curve.
  const float left = 8, right = 692;
  float plot_mid_y = 0;
  for (const ImDrawVert& v : dl->VtxBuffer)
    if (v.col == IM_COL32(85, 85, 85, 255)) plot_mid_y = v.pos.y;
  ASSERT_GT(plot_mid_y, 0);
  const float x = left + 0.5f * (right - left);
  draw(Pointer{ImVec2(x, plot_mid_y)});
  draw(Pointer{ImVec2(x, plot_mid_y), {true}});
  draw(Pointer{ImVec2(x, plot_mid_y), {}, 0.5f});
  ASSERT_EQ(g.curves[0].n, 3u);
  EXPECT_NEAR(g.curves[0].pts[1].x, 0.5f, 0.002f);
  EXPECT_EQ(g.curves[0].pts[1].y, 0);
  // Dragging the middle point up bends the curve; dragging far off the plot removes it.
  draw(Pointer{ImVec2(x, plot_mid_y), {true}});
  draw(Pointer{ImVec2(x, plot_mid_y - 40), {true}});
  draw(Pointer{ImVec2(x, plot_mid_y - 40), {}, 0.5f});
  EXPECT_GT(g.curves[0].pts[1].y, 0.2f);
  EXPECT_TRUE(shows("Hue \xE2\x80\xBA hue \xE2\x80\xA2"));
  const float py = plot_mid_y - 40;
  draw(Pointer{ImVec2(x, py), {true}});
  draw(Pointer{ImVec2(x, py - 10), {true}});
  draw(Pointer{ImVec2(x, -200), {true}});
  draw(Pointer{ImVec2(x, -200)});
  EXPECT_EQ(g.curves[0].n, 2u);
}

TEST(Warper, HitsDragsAndCaps) {
  WarpMesh w{};
  const float R = 144;
  // Sector 0, ring 1 at rest sits at chroma 0.13: 4 x 0.13 x R right of the centre.
  const auto [ox, oy] = warper_offset(w, {0, 1}, R);
  EXPECT_NEAR(ox, 0.52f * R, 1e-3f);
  EXPECT_NEAR(oy, 0, 1e-4f);
  EXPECT_EQ(warper_hit(w, R, ox + 11.9f, 0), (std::optional<WarpPoint>(WarpPoint{0, 1})));
  EXPECT_FALSE(warper_hit(w, R, ox + 12.1f, 0 + 30));
  // Between two points the nearer wins.
  const auto [o2x, o2y] = warper_offset(w, {0, 2}, R);
  EXPECT_EQ(warper_hit(w, R, o2x - 2, o2y), (std::optional<WarpPoint>(WarpPoint{0, 2})));
  // Across the disc the hue turns at most 90 degrees either way; beyond chroma 0.3 nothing grows; the centre
  // gives -1.
  warper_drag(w, {0, 1}, R, -R, 1);
  EXPECT_EQ(w[0][1][0], -90);
  warper_drag(w, {0, 1}, R, -R, -1);
  EXPECT_EQ(w[0][1][0], 90);
  warper_drag(w, {0, 0}, R, 3 * R, 0);
  EXPECT_EQ(w[0][0][1], 1);  // 0.3 / 0.06 - 1 = 4, held at the shift's own limit
  warper_drag(w, {0, 2}, R, 2 * R, 0);
  EXPECT_NEAR(w[0][2][1], 0.3f / 0.22f - 1, 1e-4f);
  warper_drag(w, {3, 2}, R, 0, 0);
  EXPECT_EQ(w[3][2][1], -1);
  // The luminance shift is kept by a drag.
  w[5][1][2] = 0.4f;
  warper_drag(w, {5, 1}, R, 0, -0.3f * R);
  EXPECT_EQ(w[5][1][2], 0.4f);
}

TEST(Harmony, GrabsAndKeys) {
  // Grabbing the 180 degree dot of Complementary (key 0) and dragging it to 90 sets the key to 270.
  const float grab = harmony_grab_offset(Harmony::Complementary, 0, 178);
  EXPECT_EQ(grab, 180);
  EXPECT_EQ(harmony_key_for(90, grab), 270);
  // A single hue always turns by its key; a tie goes to the earlier offset.
  EXPECT_EQ(harmony_grab_offset(Harmony::Monochrome, 0, 200), 0);
  EXPECT_EQ(harmony_grab_offset(Harmony::Complementary, 0, 90), 0);
  // A click turns the nearest dot onto the click's angle.
  const float t = harmony_grab_offset(Harmony::Triad, 10, 250);
  EXPECT_EQ(t, 240);
  EXPECT_EQ(harmony_key_for(250, t), 10);
}

TEST(Zones, ColumnsAndRangeRepair) {
  EXPECT_EQ(zone_column_width(400, 4), 110);
  EXPECT_EQ(zone_column_width(2000, 4), 210);
  struct Case {
    float low, high;
    bool low_changed, high_changed;
    float want_low, want_high;
  };
  const Case cases[] = {
      {0.5f, -0.5f, true, false, -0.5f, -0.5f},  // shadows' end dragged above: stops at the highlights
      {0.2f, -0.5f, false, true, 0.2f, 0.2f},    // highlights' start dragged below: stops at the shadows
      {-1.5f, 1.5f, true, true, -1.5f, 1.5f},    // in order: untouched
  };
  for (const Case& c : cases) {
    float lo = c.low, hi = c.high;
    repair_zone_ranges(lo, hi, c.low_changed, c.high_changed);
    EXPECT_EQ(lo, c.want_low);
    EXPECT_EQ(hi, c.want_high);
  }
}

TEST(QualifierBars, HueRangeEdgesAndShading) {
  Qualifier q;
  // All hues: no handles, no shade; a press makes ±25 degrees round the pressed hue.
  EXPECT_FALSE(hue_edges(q));
  EXPECT_TRUE(hue_shaded_runs(q, 240).empty());
  EXPECT_EQ(hue_press(q, 0.25f, 500), BarGrab::Whole);
  EXPECT_EQ(q.hue, 90);
  EXPECT_EQ(q.hue_width, 25);
  // The whole range moves with the pointer, wrapping.
  hue_drag(q, BarGrab::Whole, 0, -0.5f);
  EXPECT_EQ(q.hue, 270);
  // An edge dragged onto the other leaves a span of 4; past it, the span wraps to at most 356.
  q.hue = 90, q.hue_width = 25;
  hue_drag(q, BarGrab::Low, 115.0f / 360, 0);
  EXPECT_FLOAT_EQ(q.hue_width, 2);
  EXPECT_FLOAT_EQ(q.hue, 113);
  q.hue = 90, q.hue_width = 25;
  hue_drag(q, BarGrab::High, 64.0f / 360, 0);
  EXPECT_FLOAT_EQ(q.hue_width, 178);
  // A range across the seam shades the middle of the bar, not its ends.
  q.hue = 0, q.hue_width = 30;
  const auto runs = hue_shaded_runs(q, 240);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], std::make_pair(20, 219));
  const auto edges = *hue_edges(q);
  EXPECT_NEAR(edges.first, 330.0f / 360, 1e-6f);
  EXPECT_NEAR(edges.second, 30.0f / 360, 1e-6f);
  // Presses: near a handle takes it, inside takes the whole, outside the nearer side.
  q.hue = 180, q.hue_width = 36;
  EXPECT_EQ(hue_press(q, 144.0f / 360 + 0.01f, 360), BarGrab::Low);
  EXPECT_EQ(hue_press(q, 216.0f / 360 - 0.01f, 360), BarGrab::High);
  EXPECT_EQ(hue_press(q, 0.5f, 360), BarGrab::Whole);
  EXPECT_EQ(hue_press(q, 0.1f, 360), BarGrab::Low);
}

TEST(QualifierBars, RangesStopAtTheEnds) {
  std::array<float, 2> r = {0.6f, 0.9f};
  range_drag(r, BarGrab::Whole, 0, 0.3f);
  EXPECT_FLOAT_EQ(r[0], 0.7f);
  EXPECT_FLOAT_EQ(r[1], 1.0f);  // stopped at 1 without changing the width
  range_drag(r, BarGrab::Low, 0.95f, 0);
  EXPECT_FLOAT_EQ(r[0], 0.95f);
  range_drag(r, BarGrab::Low, 1.0f, 0);
  EXPECT_FLOAT_EQ(r[0], 1.0f);  // not past the high edge
  EXPECT_EQ(range_press(0.2f, 0.8f, 0.5f, 300), BarGrab::Whole);
  EXPECT_EQ(range_press(0.2f, 0.8f, 0.21f, 300), BarGrab::Low);
  EXPECT_EQ(range_press(0.2f, 0.8f, 0.1f, 300), BarGrab::Low);  // outside, away from the handle
  EXPECT_EQ(range_press(0.2f, 0.8f, 0.95f, 300), BarGrab::High);
  // Ranges read from a file outside 0..1 move without a fault.
  std::array<float, 2> odd = {1.5f, 0.2f};
  range_drag(odd, BarGrab::Whole, 0, 0.1f);
  EXPECT_TRUE(qualifier_is_default(Qualifier{}));
  Qualifier q;
  q.soft = 0.5f;
  EXPECT_FALSE(qualifier_is_default(q));
}

}  // namespace

namespace {

class TabUi : public ToolUiTest {
 protected:
  Grade g;
  std::optional<WarpPoint> selected;
  // The tab drawn in a 700 x 320 window: its square canvas is 300 px at (8, 8), centred on (158, 158).
  void warper(Pointer p = {}) {
    frame([this](feature::Context& cx) { grade_warper_tab(cx.lang(), g, selected); }, ImVec2(700, 320), p, "##w");
  }
  void harmony(Pointer p = {}) {
    frame([this](feature::Context& cx) { grade_harmony_tab(cx.lang(), g); }, ImVec2(700, 320), p, "##h");
  }
  static constexpr float C = 158;
};

TEST_F(TabUi, WarperPointDraggedThenDoubleClickedBack) {
  warper();
  EXPECT_TRUE(shows("Reset mesh"));
  EXPECT_FALSE(shows("Reset point"));
  // Sector 0, ring 1 rests at 0.52 R (R 144) right of the centre; dragged straight up it turns by the 90
  // degree limit at its home chroma.
  const ImVec2 home(C + 0.52f * 144, C);
  warper(Pointer{home});
  warper(Pointer{home, {true}});
  for (int i = 1; i <= 4; ++i) {
    const float a = 0.3927f * static_cast<float>(i);
    warper(Pointer{ImVec2(C + 0.52f * 144 * std::cos(a), C - 0.52f * 144 * std::sin(a)), {true}});
  }
  warper(Pointer{ImVec2(C, C - 0.52f * 144), {}, 0.5f});
  EXPECT_EQ(selected, (std::optional<WarpPoint>(WarpPoint{0, 1})));
  EXPECT_NEAR(g.warp[0][1][0], 90, 0.05f);
  EXPECT_NEAR(g.warp[0][1][1], 0, 0.01f);
  EXPECT_TRUE(shows("+90\xC2\xB0"));
  EXPECT_TRUE(shows("Reset point"));
  // A press on empty canvas keeps the selection; a double click on the moved point puts it back.
  warper(Pointer{ImVec2(C + 140, C + 140), {true}});
  warper(Pointer{ImVec2(C + 140, C + 140), {}, 0.5f});
  EXPECT_EQ(selected, (std::optional<WarpPoint>(WarpPoint{0, 1})));
  const ImVec2 moved(C, C - 0.52f * 144);
  warper(Pointer{moved, {true}, 0.05f});
  warper(Pointer{moved, {}, 0.05f});
  warper(Pointer{moved, {true}, 0.05f});
  warper(Pointer{moved, {}, 0.5f});
  EXPECT_EQ(g.warp[0][1], (std::array<float, 3>{0, 0, 0}));
}

TEST_F(TabUi, HarmonyDotTurnsThePalette) {
  // Off: the wheel takes no input.
  harmony(Pointer{ImVec2(C, C - 100), {true}});
  harmony(Pointer{ImVec2(C, C - 100), {}, 0.5f});
  EXPECT_EQ(g.harmony_hue, 55);
  // Complementary on key 0: its 180 degree dot (left of the centre, radius 134) dragged to 90 degrees sets the
  // key to 270.
  g.harmony = Harmony::Complementary;
  g.harmony_hue = 0;
  const ImVec2 dot(C - 134, C);
  harmony(Pointer{dot});
  harmony(Pointer{dot, {true}});
  harmony(Pointer{ImVec2(C - 60, C - 60), {true}});
  harmony(Pointer{ImVec2(C, C - 120), {true}});
  harmony(Pointer{ImVec2(C, C - 120), {}, 0.5f});
  EXPECT_NEAR(g.harmony_hue, 270, 0.01f);
  // A press within 10 px of the centre turns nothing.
  harmony(Pointer{ImVec2(C + 5, C - 5), {true}});
  harmony(Pointer{ImVec2(C + 5, C - 5), {}, 0.5f});
  EXPECT_NEAR(g.harmony_hue, 270, 0.01f);
  // The swatches: one per palette hue.
  EXPECT_TRUE(shows("Complementary"));
}

}  // namespace
