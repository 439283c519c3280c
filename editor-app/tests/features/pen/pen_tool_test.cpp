// The pen tool driven by recorded canvas gestures: knots, handles and closing, one undo step per change and
// none for a press that changed nothing, Alt and Ctrl on points and handles, Delete and Enter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kit/i18n.h"
#include "tools/gesture_replay.h"
#include "features/pen/pen_tool.h"

namespace {

struct Bench : TestHost {
  Bench() {
    app->documents.add_document(small_session("photo", 400, 300));
    app->tools.set_tool(ToolId::Pen);
  }
  Session& session() { return app->documents.active_tab->session; }
  std::vector<Path>& paths() { return session().paths; }
  void play(const std::string& file) { gesture_replay::play(*app, w, ToolId::Pen, gesture_replay::load("tools", file)); }
  void frame(const CanvasInput& in) {
    feature::Context cx(*app, w);
    feature::route_gesture(cx, ToolId::Pen, in);
  }
  void key(ToolKey k) {
    w.frame.events = {k == ToolKey::Enter    ? KeyEvent::press(Key::Enter)
                      : k == ToolKey::Escape ? KeyEvent::press(SpecialKey::Escape)
                                             : KeyEvent::press(SpecialKey::Delete)};
    w.frame.any_event = true;
    app->logic(w);
    w.frame.events.clear();
  }
  std::string label(const char* k) const { return std::string(i18n::tr(app->lang(), k)); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const HistoryEntry& e : session().history.undo) out.push_back(e.label);
    return out;
  }
};

// A click at an image point (zoom 1, origin 0), with modifiers.
CanvasInput click(float x, float y, bool ctrl = false, bool alt = false, bool shift = false) {
  CanvasInput in;
  in.hovered = true;
  in.clicked = true;
  in.press_origin = in.pointer = Vec2f{x, y};
  in.ctrl = ctrl, in.alt = alt, in.shift = shift;
  return in;
}
CanvasInput drag(Vec2f from, Vec2f to, bool first, bool ctrl = false) {
  CanvasInput in;
  in.hovered = true;
  in.held = true;
  in.dragged = true;
  in.drag_started = first;
  in.press_origin = from;
  in.pointer = to;
  in.ctrl = ctrl;
  return in;
}
CanvasInput stop(Vec2f at) {
  CanvasInput in;
  in.hovered = true;
  in.drag_stopped = true;
  in.pointer = at;
  return in;
}

void expect_point(const float (&p)[2], float x, float y) {
  EXPECT_NEAR(p[0], x, 1e-4f);
  EXPECT_NEAR(p[1], y, 1e-4f);
}

uint64_t knots_hash(const std::vector<Path>& paths) {
  uint64_t h = 1469598103934665603ull;
  for (const Path& p : paths) {
    h = (h ^ (p.closed ? 1u : 0u)) * 1099511628211ull;
    for (const PathKnot& k : p.knots)
      for (const float* v : {k.anchor, k.handle_in, k.handle_out})
        for (int i = 0; i < 2; ++i) {
          uint32_t bits;
          std::memcpy(&bits, &v[i], 4);
          h = (h ^ bits) * 1099511628211ull;
        }
  }
  return h;
}

}  // namespace

TEST(PenReplay, ARecordedPathPlacesCurvesClosesAndStartsANewPath) {
  Bench b;
  b.play("pen_path.json");
  ASSERT_EQ(b.paths().size(), 2u);
  const Path& p = b.paths()[0];
  EXPECT_TRUE(p.closed);
  ASSERT_EQ(p.knots.size(), 3u);
  // Screen (x, y) is image ((x - 10) / 2, (y - 20) / 2).
  expect_point(p.knots[0].anchor, 20, 20);
  expect_point(p.knots[0].handle_out, 20, 20);  // a click: a corner
  expect_point(p.knots[1].anchor, 70, 20);
  expect_point(p.knots[1].handle_out, 90, 35);  // the drag pulled the handles out
  expect_point(p.knots[1].handle_in, 50, 5);
  // Shift turned the third point about the second to a multiple of 45 degrees (here straight down).
  const float r = std::hypot(25.0f, 70.0f);
  expect_point(p.knots[2].anchor, 70, 20 + r);
  ASSERT_EQ(b.paths()[1].knots.size(), 1u);
  expect_point(b.paths()[1].knots[0].anchor, 145, 40);
  EXPECT_EQ(b.labels(), (std::vector<std::string>{b.label("h.path.anchor"), b.label("h.path.anchor"),
                                                  b.label("h.path.anchor"), b.label("h.path.close"),
                                                  b.label("h.path.anchor")}));
  EXPECT_EQ(knots_hash(b.paths()), 0x31c74b5bf0b8b5a9u) << std::hex << knots_hash(b.paths());
}

TEST(PenEdits, PressesThatChangeNothingLeaveNoStep) {
  Bench b;
  b.frame(click(100, 100));
  b.frame(click(200, 100));
  ASSERT_EQ(b.labels().size(), 2u);
  const uint64_t state = b.session().history.state_id;
  // Ctrl-click on an anchor without moving, and Ctrl-click on nothing.
  b.frame(click(200, 100, true));
  b.frame(click(10, 10, true));
  EXPECT_EQ(b.labels().size(), 2u);
  EXPECT_EQ(b.session().history.state_id, state);
  // Ctrl-drag moves the knot: one step.
  b.frame(drag({200, 100}, {210, 104}, true, true));
  b.frame(drag({200, 100}, {220, 110}, false, true));
  b.frame(stop({220, 110}));
  ASSERT_EQ(b.labels().size(), 3u);
  EXPECT_EQ(b.labels().back(), b.label("h.path.edit"));
  expect_point(b.paths()[0].knots[1].anchor, 220, 110);
}

TEST(PenEdits, CtrlDraggedKnotEndsUnderThePointer) {
  // The press reaches the tool only in the frame the pointer passes the drag threshold; the knot (anchor and
  // handles) still moves by the whole way from where the button went down, the grab offset kept.
  struct Case {
    const char* what;
    Vec2f press;
    std::vector<Vec2f> pointer;  // one point a frame, the first in the frame the drag starts
    Vec2f anchor;                // where the knot's anchor ends
  } cases[] = {
      {"one frame", {100, 50}, {{110, 60}}, {110, 60}},
      {"past the threshold, then on", {100, 50}, {{103.33f, 53.33f}, {106, 57}, {110, 60}}, {110, 60}},
      {"and back to the start", {100, 50}, {{104, 50}, {100, 50}}, {100, 50}},
      {"grabbed off its centre", {103, 48}, {{108, 50}, {113, 58}}, {110, 60}},
  };
  for (const Case& c : cases) {
    Bench b;
    b.frame(click(50, 50));
    b.frame(drag({100, 50}, {120, 50}, true));  // a curve knot: its handles move with it
    b.frame(stop({120, 50}));
    for (size_t i = 0; i < c.pointer.size(); ++i) b.frame(drag(c.press, c.pointer[i], i == 0, true));
    b.frame(stop(c.pointer.back()));
    const PathKnot& k = b.paths()[0].knots[1];
    SCOPED_TRACE(c.what);
    expect_point(k.anchor, c.anchor.x, c.anchor.y);
    expect_point(k.handle_out, c.anchor.x + 20, c.anchor.y);
    expect_point(k.handle_in, c.anchor.x - 20, c.anchor.y);
  }
}

TEST(PenEdits, ClicksOnTheFirstPointAndSmallDrags) {
  {
    // The first point of a one-knot path: a new knot, no close.
    Bench b;
    b.frame(click(50, 50));
    b.frame(click(51, 50));
    ASSERT_EQ(b.paths().size(), 1u);
    EXPECT_EQ(b.paths()[0].knots.size(), 2u);
    EXPECT_FALSE(b.paths()[0].closed);
  }
  {
    // A drag of less than 2 screen pixels: a corner.
    Bench b;
    b.frame(drag({50, 50}, {51.5f, 50}, true));
    b.frame(stop({51.5f, 50}));
    const PathKnot& k = b.paths()[0].knots[0];
    expect_point(k.handle_in, 50, 50);
    expect_point(k.handle_out, 50, 50);
  }
}

TEST(PenEdits, AltTurnsCornersIntoCurvesAndBack) {
  Bench b;
  b.frame(click(100, 100));
  b.frame(click(100, 100, false, true));  // a lone knot: handles along (40, 0)
  const PathKnot& k = b.paths()[0].knots[0];
  expect_point(k.handle_in, 100 - 40.0f / 6, 100);
  expect_point(k.handle_out, 100 + 40.0f / 6, 100);
  EXPECT_EQ(b.labels().back(), b.label("h.path.edit"));
  // With a neighbour the handles lie along it, a sixth of the way; Alt again makes the knot a corner.
  Bench c;
  c.frame(click(100, 100));
  c.frame(click(220, 100));
  c.frame(click(220, 100, false, true));
  expect_point(c.paths()[0].knots[1].handle_in, 200, 100);
  expect_point(c.paths()[0].knots[1].handle_out, 240, 100);
  c.frame(click(220, 100, false, true));
  expect_point(c.paths()[0].knots[1].handle_in, 220, 100);
  expect_point(c.paths()[0].knots[1].handle_out, 220, 100);
}

TEST(PenKeys, DeleteTakesTheLastKnotOfTheLastDrawnPathEvenAfterEnter) {
  Bench b;
  b.frame(click(10, 10));
  b.frame(click(60, 10));
  b.frame(click(60, 60));
  b.key(ToolKey::Enter);  // the next click starts a new path
  ASSERT_EQ(b.paths().size(), 2u);
  EXPECT_TRUE(b.paths()[1].knots.empty());
  const size_t steps = b.labels().size();
  b.key(ToolKey::Delete);
  // The open path keeps its first two knots; the other paths are not touched.
  ASSERT_GE(b.paths().size(), 1u);
  EXPECT_EQ(b.paths()[0].knots.size(), 2u);
  EXPECT_EQ(b.labels().size(), steps + 1);
  EXPECT_EQ(b.labels().back(), b.label("h.path.edit"));
  b.session().undo();
  EXPECT_EQ(b.paths()[0].knots.size(), 3u);
}

TEST(PenKeys, DeleteWithAClosedLastPathRemovesEveryPathInOneStep) {
  Bench b;
  b.frame(click(10, 10));
  b.frame(click(60, 10));
  b.frame(click(60, 60));
  b.frame(click(10, 10));  // closes
  ASSERT_TRUE(b.paths()[0].closed);
  b.key(ToolKey::Escape);  // nothing to finish on a closed path
  const size_t steps = b.labels().size();
  b.key(ToolKey::Delete);
  EXPECT_TRUE(b.paths().empty());
  EXPECT_EQ(b.labels().size(), steps + 1);
  b.session().undo();
  ASSERT_EQ(b.paths().size(), 1u);
  EXPECT_EQ(b.paths()[0].knots.size(), 3u);
  // Clicking after a closed path starts a new one.
  b.frame(click(150, 150));
  ASSERT_EQ(b.paths().size(), 2u);
  EXPECT_EQ(b.paths()[1].knots.size(), 1u);
}

TEST(PenCursor, HoverShapesFollowTheModifiersAndWhatLiesUnderThePointer) {
  Bench b;
  // A corner at (100, 100) and a curve at (200, 100) with handles 30 to either side.
  PathKnot corner, curve;
  corner.anchor[0] = corner.handle_in[0] = corner.handle_out[0] = 100;
  corner.anchor[1] = corner.handle_in[1] = corner.handle_out[1] = 100;
  curve.anchor[0] = 200, curve.handle_in[0] = 170, curve.handle_out[0] = 230;
  curve.anchor[1] = curve.handle_in[1] = curve.handle_out[1] = 100;
  b.paths() = {Path{{corner, curve}, false}};
  struct Case {
    Vec2f hover;
    bool ctrl, alt;
    float zoom;
    std::optional<CanvasCursor> want;
  };
  const Case cases[] = {
      {{100, 100}, false, false, 1, std::nullopt},            // no modifier: the canvas's crosshair
      {{104, 103}, true, false, 1, CanvasCursor::Move},       // Ctrl within 7 of an anchor
      {{231, 101}, true, false, 1, CanvasCursor::Move},       // Ctrl over a handle
      {{150, 100}, true, false, 1, std::nullopt},             // Ctrl over nothing
      {{200, 100}, false, true, 1, CanvasCursor::Alias},      // Alt over an anchor
      {{230, 100}, false, true, 1, std::nullopt},             // Alt over a handle only
      {{108, 100}, false, true, 1, std::nullopt},             // 8 screen points away: outside the radius
      {{203, 100}, false, true, 2, CanvasCursor::Alias},      // zoomed in 2x: 3 image pixels are 6 points...
      {{204, 100}, false, true, 2, std::nullopt},             // ...and 4 are 8
      {{200, 100}, true, true, 1, CanvasCursor::Move},        // Ctrl wins over Alt
  };
  for (const Case& c : cases) {
    CanvasInput in;
    in.hovered = true;
    in.zoom = c.zoom;
    in.hover = in.pointer = Vec2f{c.hover.x * c.zoom, c.hover.y * c.zoom};
    in.ctrl = c.ctrl, in.alt = c.alt;
    feature::Context cx(*b.app, b.w);
    EXPECT_EQ(feature::gesture_hover_cursor(cx, ToolId::Pen, in), c.want)
        << c.hover.x << "," << c.hover.y << " ctrl " << c.ctrl << " alt " << c.alt << " zoom " << c.zoom;
  }
  // While a press runs (a Ctrl drag of the anchor) the hover shapes give way to the crosshair.
  b.frame(drag({200, 100}, {205, 100}, true, true));
  CanvasInput held = drag({200, 100}, {205, 100}, false, true);
  held.hover = Vec2f{205, 100};
  feature::Context cx(*b.app, b.w);
  EXPECT_EQ(feature::gesture_hover_cursor(cx, ToolId::Pen, held), std::nullopt);
  b.frame(stop({205, 100}));
}
