// The curves group: the channel list of each mode, the identity test, points added, kept and dragged out by
// the rules of the curve area, and the area itself adding and removing points under a real pointer.
#include <gtest/gtest.h>

#include "features/levels/curves_section.h"
#include "tools/tool_ui_fixture.h"

namespace {

Curve curve_of(const CurvePoints& p) { return Curve::set_points(p); }

}  // namespace

TEST(CurvesChannels, EachModeListsItsChannelsAndAChoiceOutsideFallsToTheFirst) {
  struct Case {
    Mode mode;
    std::vector<int> indices;
  };
  for (const Case& k : {Case{Mode::Rgb, {0, 1, 2, 3}}, Case{Mode::Gray, {0}}, Case{Mode::Lab, {1, 2, 3}},
                        Case{Mode::Cmyk, {0, 1, 2, 3, 4}}}) {
    std::vector<int> got;
    for (const CurveChannel& c : curve_channels(k.mode)) got.push_back(c.index);
    EXPECT_EQ(got, k.indices);
  }
  // RGB's composite curve chosen, then the document turns Lab: the choice moves to Lightness.
  EXPECT_EQ(valid_curve_channel(Mode::Lab, 0), 1);
  EXPECT_EQ(valid_curve_channel(Mode::Rgb, 3), 3);
  EXPECT_EQ(valid_curve_channel(Mode::Gray, 4), 0);
}

TEST(CurvesPoints, IdentityAndInsertion) {
  EXPECT_TRUE(curve_is_identity(Curve::identity()));
  EXPECT_TRUE(curve_is_identity(curve_of({{0, 0}, {0.5f, 0.50005f}, {1, 1}})));
  EXPECT_FALSE(curve_is_identity(curve_of({{0, 0}, {0.5f, 0.6f}, {1, 1}})));
  EXPECT_FALSE(curve_is_identity(curve_of({{0, 0.1f}, {1, 1}})));

  // Two clicks 0.02 apart add one point.
  CurvePoints p = {{0, 0}, {1, 1}};
  Curve c = curve_of(p);
  EXPECT_EQ(curve_press(p, c, 0.40f, 0.9f, 280), std::optional<size_t>(1));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_FLOAT_EQ(p[1].second, c.eval(0.40f));  // on the curve, not at the pointer's height
  c = curve_of(p);
  EXPECT_EQ(curve_press(p, c, 0.42f, 0.1f, 280), std::nullopt);
  EXPECT_EQ(p.size(), 3u);
  // A press within 10 px of a point takes that point.
  EXPECT_EQ(curve_press(p, c, 0.40f + 5.0f / 280, p[1].second + 5.0f / 280, 280), std::optional<size_t>(1));

  // Sixteen points accept no more.
  CurvePoints full;
  for (int i = 0; i < 16; ++i) full.push_back({i / 15.0f, i / 15.0f});
  EXPECT_EQ(curve_press(full, curve_of(full), 0.5f / 15.0f, 0.9f, 280), std::nullopt);
  EXPECT_EQ(full.size(), 16u);
}

TEST(CurvesPoints, DraggedPointsStayBetweenTheirNeighboursOrLeave) {
  struct Case {
    const char* name;
    CurvePoints pts;
    size_t index;
    float x, y;
    bool outside;
    bool kept;
    CurvePoints want;
  };
  const Case cases[] = {
      {"a middle point stops 0.03 short of its neighbours", {{0, 0}, {0.5f, 0.5f}, {1, 1}}, 1, 0.99f, 0.7f, false,
       true, {{0, 0}, {0.97f, 0.7f}, {1, 1}}},
      {"close neighbours leave a third of the gap", {{0, 0}, {0.5f, 0.5f}, {0.53f, 0.55f}, {0.56f, 0.6f}, {1, 1}}, 2,
       0.9f, 0.55f, false, true, {{0, 0}, {0.5f, 0.5f}, {0.54f, 0.55f}, {0.56f, 0.6f}, {1, 1}}},
      {"the first point stays left of the next", {{0.1f, 0}, {0.5f, 0.5f}, {1, 1}}, 0, 0.8f, -2.0f, false, true,
       {{0.47f, 0}, {0.5f, 0.5f}, {1, 1}}},
      {"the last point stays right of the previous", {{0, 0}, {0.5f, 0.5f}, {0.9f, 1}}, 2, 0.1f, 3.0f, false, true,
       {{0, 0}, {0.5f, 0.5f}, {0.53f, 1}}},
      {"out of the box with three points: removed", {{0, 0}, {0.5f, 0.5f}, {1, 1}}, 1, 2.0f, 0.5f, true, false,
       {{0, 0}, {1, 1}}},
      {"out of the box with two points: kept", {{0, 0}, {1, 1}}, 1, 2.0f, 0.5f, true, true, {{0, 0}, {1, 0.5f}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CurvePoints p = k.pts;
    EXPECT_EQ(curve_drag(p, k.index, k.x, k.y, k.outside), k.kept);
    ASSERT_EQ(p.size(), k.want.size());
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_NEAR(p[i].first, k.want[i].first, 1e-5);
      EXPECT_NEAR(p[i].second, k.want[i].second, 1e-5);
    }
  }
}

namespace {

class CurveAreaTest : public ToolUiTest {
 protected:
  Curves curves;
  int chosen = 0;
  Mode mode = Mode::Rgb;
  // The area's square: 280 px wide at the left of a wide window, under the channel row.
  ImVec2 top_left;
  float side = 0;
  const ImDrawList* area(Pointer p = {}) {
    return frame(
        [&](feature::Context&) {
          curves_section(curves, mode, chosen, 1);
        },
        ImVec2(400, 400), p);
  }
  void locate() {
    area();
    // The background square is the first (30, 30, 30) fill.
    const std::vector<std::pair<float, float>> runs = colour_runs(all_lists()[0], IM_COL32(30, 30, 30, 255), 50);
    ASSERT_FALSE(runs.empty());
    side = 280;
    top_left.x = runs.front().first;
    float top = 1e9f;
    for (const ImDrawVert& v : all_lists()[0]->VtxBuffer)
      if (v.col == IM_COL32(30, 30, 30, 255)) top = std::min(top, v.pos.y);
    top_left.y = top;
    // The point squares (7 px, the same fill) stand 3.5 px out over the corners, their soft edge drawn inside.
    top_left.x += 3.0f;
    top_left.y += 3.0f;
  }
  ImVec2 at(float x, float y) const { return ImVec2(top_left.x + x * side, top_left.y + (1 - y) * side); }
};

}  // namespace

TEST_F(CurveAreaTest, AClickAddsAPointADragOutRemovesIt) {
  locate();
  const ImVec2 p = at(0.25f, 0.8f);
  area(Pointer{p});
  area(Pointer{p, {true, false, false}});
  area(Pointer{p});
  Curve& master = curves.curves[0];
  ASSERT_EQ(master.n, 3);
  EXPECT_NEAR(master.pts[1].x, 0.25f, 0.01f);
  EXPECT_NEAR(master.pts[1].y, 0.25f, 0.01f);  // inserted on the curve
  // Drag it up, then far out of the box: it goes.
  const ImVec2 q = at(master.pts[1].x, master.pts[1].y);
  area(Pointer{q});
  area(Pointer{q, {true, false, false}});
  area(Pointer{at(0.3f, 0.7f), {true, false, false}});
  EXPECT_NEAR(curves.curves[0].pts[1].y, 0.7f, 0.01f);
  area(Pointer{ImVec2(q.x, top_left.y - 40), {true, false, false}});
  EXPECT_EQ(curves.curves[0].n, 2);
  area(Pointer{ImVec2(q.x, top_left.y - 40)});
  EXPECT_TRUE(curve_is_identity(curves.curves[0]));
  // The other channels were never touched.
  for (int c = 1; c < 5; ++c) EXPECT_EQ(curves.curves[c], Curve::identity());
}
