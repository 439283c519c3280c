// The curves point pick on the photo: a press samples the photo below the adjustment layer and grabs the curve
// point at that tone or adds one (one undo step per press), a drag moves the point up or down from the press,
// and what cannot be picked changes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "features/levels/levels_input.h"
#include "app_test_support.h"
#include "features/levels/canvas_picks.h"
#include "features/levels/levels_edits.h"
#include "features/grade/windows/grade_windows.h"
#include "host/raw_picks.h"
#include "host/app_internal.h"

namespace {

// Screen = 10 x image at zoom 10 from (0, 0): the left half of the 8 x 4 photo is mid grey (32768), the right
// half transparent; an adjustment layer above it is active.
struct Bench : TestHost {
  Bench() {
    RasterRgba16 photo = RasterRgba16::filled_rgba16(8, 4, Rgba16{});
    for (uint64_t y = 0; y < 4; ++y)
      for (uint64_t x = 0; x < 4; ++x) photo.pixel_mut(x, y) = Rgba16{32768, 32768, 32768, 65535};
    Session s(Document::new_with_layer(std::move(photo), "photo"), "pick");
    s.document.add_adjustment_layer("curves");
    app->documents.add_document(std::move(s));
    app->registry.state<LevelsInputState>().picker = 3;
  }
  Session& session() { return app->documents.active_tab->session; }
  Curve& master() { return session().document.active_layer()->adjustments()->curves.curves[0]; }
  size_t steps() { return session().history.undo.size(); }
  // A frame with the press at screen (px, py) and the pointer at (x, y).
  void frame(bool drag_started, bool dragged, bool stopped, bool clicked, float px, float py, float x, float y) {
    CanvasInput in;
    in.hovered = true;
    in.drag_started = drag_started;
    in.dragged = dragged;
    in.drag_stopped = stopped;
    in.clicked = clicked;
    in.held = dragged;
    in.press_origin = Vec2f{px, py};
    in.pointer = Vec2f{x, y};
    in.zoom = 10.0f;
    feature::Context c = cx();
    curve_point_pick_frame(c, in);
  }
  void click(float x, float y) { frame(false, false, false, true, x, y, x, y); }
  // A press at (x, y) dragged `up` points upwards, then let go there.
  void drag(float x, float y, float up) {
    frame(true, true, false, false, x, y, x, y - up * 0.5f);
    frame(false, true, false, false, x, y, x, y - up);
    frame(false, false, true, false, x, y, x, y - up);
  }
};

float point_y_at(const Curve& c, float x) {
  for (int i = 0; i < c.n; ++i)
    if (std::fabs(c.pts[i].x - x) < 1e-3f) return c.pts[i].y;
  return -1.0f;
}

constexpr float MID = 32768.0f / 65535.0f;

TEST(CurvePointPick, AClickAddsThePointOfTheToneAtItsOwnHeight) {
  Bench b;
  b.click(15.0f, 15.0f);
  ASSERT_EQ(b.master().n, 3);
  EXPECT_NEAR(point_y_at(b.master(), MID), MID, 1e-3f);
  ASSERT_EQ(b.steps(), 1u);
  EXPECT_EQ(b.session().history.undo.back().label, "Curve point");
  EXPECT_EQ(b.cx().state<CurvePointDrag>().phase, 2);
  // The pick stays armed for the next tone.
  EXPECT_EQ(b.cx().state<LevelsInputState>().picker, 3);
}

TEST(CurvePointPick, DraggingMovesTheTonesPointWithOneStepPerPress) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> before;  // what the curve holds before the press
    float up;                            // points dragged upwards
    float at_x;                          // the point looked at afterwards
    float want_y;
    size_t steps;  // undo steps the press leaves
    int points;    // points of the curve after
  };
  const Case cases[] = {
      {"a new point dragged 100 up", [](Bench&) {}, 100.0f, MID, MID + 0.3f, 1, 3},
      {"a new point dragged 400 up stops at the top", [](Bench&) {}, 400.0f, MID, 1.0f, 1, 3},
      {"a new point dragged down", [](Bench&) {}, -50.0f, MID, MID - 0.15f, 1, 3},
      {"a point 0.02 away is grabbed, not doubled",
       [](Bench& b) { b.master() = Curve::set_points({{0, 0}, {MID + 0.02f, 0.7f}, {1, 1}}); }, 100.0f,
       MID + 0.02f, 1.0f, 1, 3},
      {"a grabbed point pressed without moving pushes nothing",
       [](Bench& b) { b.master() = Curve::set_points({{0, 0}, {MID + 0.02f, 0.7f}, {1, 1}}); }, 0.0f, MID + 0.02f,
       0.7f, 0, 3},
      {"a point 0.03 away is left and a new one added",
       [](Bench& b) { b.master() = Curve::set_points({{0, 0}, {MID + 0.03f, 0.7f}, {1, 1}}); }, 0.0f, MID + 0.03f,
       0.7f, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    c.before(b);
    b.drag(15.0f, 25.0f, c.up);
    EXPECT_EQ(b.steps(), c.steps);
    EXPECT_EQ(b.master().n, c.points);
    EXPECT_NEAR(point_y_at(b.master(), c.at_x), c.want_y, 2e-3f);
    EXPECT_EQ(b.cx().state<CurvePointDrag>().phase, 2);
  }
}

TEST(CurvePointPick, NothingToPickChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> setup;
    float x;  // screen x of the press
  };
  const Case cases[] = {
      {"a transparent spot", [](Bench&) {}, 65.0f},
      {"a curve already holding 16 points",
       [](Bench& b) {
         std::vector<std::pair<float, float>> pts;
         for (int i = 0; i < 16; ++i) pts.push_back({i / 15.0f, i / 15.0f});
         b.master() = Curve::set_points(pts);
       },
       15.0f},
      {"the active layer is the photo", [](Bench& b) { b.session().document.active = 0; }, 15.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    c.setup(b);
    const float x = c.x;
    const Document before = b.session().document;
    b.drag(x, 25.0f, 100.0f);
    b.click(x, 25.0f);
    EXPECT_EQ(b.steps(), 0u);
    for (size_t i = 0; i < before.layers.size(); ++i)
      EXPECT_EQ(Layer::content_key(b.session().document.layers[i]), Layer::content_key(before.layers[i]));
  }
}

// One eyedropper at a time: arming a levels or curves one disarms the raw panel's two and the grading
// qualifier's (which the levels reach only through the qualifier's claim row); disarming it arms nothing.
TEST(CurvePointPick, ArmingALevelsEyedropperDisarmsTheOthers) {
  Bench b;
  for (uint8_t kind : {0, 1, 2, 3}) {
    feature::Context c = b.cx();
    // Off, so that the toggle below arms it.
    if (c.state<LevelsInputState>().picker == kind) toggle_levels_picker(c, kind);
    feature::RawPicks& raw = c.state<feature::RawPicks>();
    raw.wb_pick = feature::PickTarget{1, 2};
    raw.fringe_pick = feature::PickTarget{1, 2};
    c.state<feature::GradeWindows>().qualifier_pick = true;
    toggle_levels_picker(c, kind);
    EXPECT_EQ(c.state<LevelsInputState>().picker, kind);
    EXPECT_FALSE(raw.wb_pick) << int(kind);
    EXPECT_FALSE(raw.fringe_pick) << int(kind);
    EXPECT_FALSE(c.state<feature::GradeWindows>().qualifier_pick) << int(kind);
    c.state<feature::GradeWindows>().qualifier_pick = true;
    toggle_levels_picker(c, kind);  // pressed again: off
    EXPECT_NE(c.state<LevelsInputState>().picker, kind);
    EXPECT_TRUE(c.state<feature::GradeWindows>().qualifier_pick) << int(kind);
  }
}

}  // namespace
