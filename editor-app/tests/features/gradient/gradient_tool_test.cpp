// The gradient tool driven through its canvas gesture: laying, moving and committing a live gradient, one undo
// step, the full-resolution render reused by the commit, refusals, stale renders, a layer gone meanwhile, bad
// pointer input, the command executor's commit, and the hit test of its parts on the canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "tools/gesture_replay.h"
#include "host/app_internal.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "features/gradient/gradient_drag.h"
#include "features/gradient/gradient_popup.h"
#include "features/gradient/gradient_tool.h"
#include "features/gradient/gradient_preview.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

RasterRgba16 photo(uint64_t w, uint64_t h) {
  RasterRgba16 px = RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      px.pixel_mut(x, y) = Rgba16{uint16_t(x * 250), uint16_t(y * 300 + 4000), uint16_t(60000 - x * 120), 65535};
  return px;
}

bool same_pixels(const RasterRgba16& a, const RasterRgba16& b) {
  if (!a.same_size(b)) return false;
  const std::vector<Rgba16> va = a.to_vec(), vb = b.to_vec();
  return std::memcmp(va.data(), vb.data(), va.size() * sizeof(Rgba16)) == 0;
}

// Worker bodies run at once, or, while `hold` is set, kept until the test runs them, so a full-resolution
// render finishes exactly when asked.
struct HeldThreads {
  std::vector<std::function<void()>> bodies;
  size_t started = 0;
  bool hold = false;
  ThreadSpawner spawner() {
    return [this](const std::string&, std::function<void()> body) {
      ++started;
      if (hold) bodies.push_back(std::move(body));
      else body();
      return true;
    };
  }
  void run_all() {
    std::vector<std::function<void()>> now = std::move(bodies);
    bodies.clear();
    for (auto& b : now) b();
  }
};

// Canvas frames of a primary-button drag from a to b (screen points, view origin 0 and zoom 1).
std::vector<CanvasInput> drag(Vec2f a, Vec2f b, int steps = 4, bool shift = false) {
  std::vector<CanvasInput> out;
  for (int i = 1; i <= steps; ++i) {
    CanvasInput in;
    in.hovered = true;
    in.held = true;
    in.shift = shift;
    in.drag_started = i == 1;
    in.dragged = true;
    in.press_origin = a;
    const float t = float(i) / float(steps);
    in.pointer = Vec2f{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    out.push_back(in);
  }
  CanvasInput end;
  end.hovered = true;
  end.drag_stopped = true;
  end.pointer = b;
  end.press_origin = a;
  out.push_back(end);
  return out;
}

struct Bench : TestHost {
  HeldThreads threads;
  explicit Bench(Session s = Session(Document::new_with_layer(photo(200, 150), "photo"), "photo")) {
    app->documents.add_document(std::move(s));
    app->background.spawner = threads.spawner();
    app->tools.set_tool(ToolId::Gradient);
    app->settings.gradient = GradientSettings::defaults();
    app->settings.gradient.dither = false;
    feature::Context cx(*app, w);
    float* m = cx.tools().main_colour();
    float* s2 = cx.tools().secondary_colour();
    m[0] = 1, m[1] = 0, m[2] = 0;
    s2[0] = 0, s2[1] = 0, s2[2] = 1;
  }
  Session& session() { return app->documents.active_tab->session; }
  const RasterRgba16& pixels() { return *session().document.layers[0].pixels(); }
  void play(const std::vector<CanvasInput>& frames) {
    for (const CanvasInput& in : frames) {
      feature::Context c = cx();
      feature::route_gesture(c, ToolId::Gradient, in);
    }
  }
  void key(KeyEvent e) {
    w.frame.events = {e};
    w.frame.any_event = true;
    app->logic(w);
    w.frame.events.clear();
  }
  void logic() { app->logic(w); }
  LiveGradient* live() { return GradientTool::live(cx()); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const HistoryEntry& e : session().history.undo) out.push_back(e.label);
    return out;
  }
  // The gradient the current settings and live gradient give, rendered now at full size from the original.
  RasterRgba16 expected(const RasterRgba16& original, const RasterU16* coverage = nullptr) {
    GradientPlanes in;
    in.pixels = original;
    const GradientParams p = GradientTool::params(cx(), *live(), *app->documents.active_tab);
    return *gradient::render_planes(in, false, p, Mode::Rgb, Space::Srgb, coverage, 1.0f).pixels;
  }
};

}  // namespace

TEST(GradientTool, DragLaysALiveGradientAndEnterCommitsOneStep) {
  Bench b;
  const RasterRgba16 before = b.pixels();
  b.play(drag({20, 30}, {180, 30}));
  LiveGradient* g = b.live();
  ASSERT_TRUE(g);
  EXPECT_TRUE(b.app->documents.active_tab->gradient_live);
  EXPECT_FLOAT_EQ(g->start[0], 20.0f);
  EXPECT_FLOAT_EQ(g->end[0], 180.0f);
  EXPECT_EQ(g->part, -1);
  // The reduced copy shows it at once; the full-size document waits for its render.
  EXPECT_FALSE(same_pixels(*b.session().reduced.document.layers[0].pixels(), before));
  EXPECT_TRUE(same_pixels(b.pixels(), before));
  const RasterRgba16 want = b.expected(before);
  b.key(KeyEvent::press(Key::Enter));
  EXPECT_FALSE(b.live());
  EXPECT_FALSE(b.app->documents.active_tab->gradient_live);
  EXPECT_TRUE(same_pixels(b.pixels(), want));
  EXPECT_EQ(b.pixels().pixel_at(0, 0), (Rgba16{65535, 0, 0, 65535}));  // the main colour before the start
  EXPECT_EQ(b.labels(), std::vector<std::string>{"Gradient"});
  // Undo brings the photo back.
  b.session().undo();
  EXPECT_TRUE(same_pixels(b.pixels(), before));
}

TEST(GradientTool, CommitReusesTheMatchingFullRenderAndDropsStaleOnes) {
  Bench b;
  b.threads.hold = true;
  b.play(drag({20, 30}, {180, 90}));
  // No button held: the frame starts the full-resolution render once, and installs it when it comes.
  b.logic();
  ASSERT_EQ(b.threads.started, 1u);
  b.logic();
  EXPECT_EQ(b.threads.started, 1u);  // never twice for the same parameters
  b.threads.run_all();
  b.logic();
  const RasterRgba16 installed = b.pixels();
  EXPECT_FALSE(same_pixels(installed, *b.live()->start_snapshot.document.layers[0].pixels()));
  // Commit takes the installed render itself: the layer keeps the very tiles, no new render starts.
  feature::Context first = b.cx();
  GradientTool::commit(first, "h.gradient");
  for (size_t i = 0; i < installed.tiles.size(); ++i) EXPECT_TRUE(b.pixels().tiles[i].same_buffer(installed.tiles[i]));
  EXPECT_EQ(b.threads.started, 1u);
  EXPECT_EQ(b.labels().size(), 1u);

  // A render started for other parameters is not shown, and commit renders the current ones itself.
  b.play(drag({10, 10}, {150, 10}));
  const RasterRgba16 original = b.pixels();
  b.logic();
  ASSERT_EQ(b.threads.started, 2u);
  b.app->settings.gradient.reverse = true;  // the live gradient follows the option
  b.threads.run_all();
  b.threads.hold = false;
  b.logic();  // the stale answer is dropped; a render for the new parameters starts (and is done at once)
  EXPECT_EQ(b.threads.started, 3u);
  EXPECT_TRUE(same_pixels(b.pixels(), original));
  EXPECT_TRUE(b.live()->reverse);
  const RasterRgba16 want = b.expected(original);
  feature::Context second = b.cx();
  GradientTool::commit(second, "h.gradient");  // takes the running render's answer
  EXPECT_TRUE(same_pixels(b.pixels(), want));
  EXPECT_EQ(b.pixels().pixel_at(0, 0), (Rgba16{0, 0, 65535, 65535}));  // reversed: the secondary colour first
  EXPECT_EQ(b.labels().size(), 2u);
}

TEST(GradientTool, ShortGradientsEscapeAndAGoneLayerLeaveThePhotoAsItWas) {
  Bench b;
  const RasterRgba16 before = b.pixels();
  // Less than a pixel long: commit drops it without a step.
  b.play(drag({50, 50}, {50.4f, 50.3f}));
  ASSERT_TRUE(b.live());
  b.key(KeyEvent::press(Key::Enter));
  EXPECT_TRUE(b.labels().empty());
  EXPECT_TRUE(same_pixels(b.pixels(), before));
  // Escape drops a laid gradient, the full-size render it installed and the reduced preview.
  b.play(drag({20, 30}, {180, 30}));
  b.logic();
  b.threads.run_all();
  b.logic();
  ASSERT_FALSE(same_pixels(b.pixels(), before));
  b.key(KeyEvent::press(SpecialKey::Escape));
  EXPECT_FALSE(b.live());
  EXPECT_TRUE(same_pixels(b.pixels(), before));
  EXPECT_TRUE(same_pixels(*b.session().reduced.document.layers[0].pixels(),
                          *Session(Document::new_with_layer(before, "p"), "p").reduced.document.layers[0].pixels()));
  EXPECT_TRUE(b.labels().empty());
  // The layer removed while the gradient is live: applying brings the session back as the gradient found it.
  b.play(drag({20, 30}, {180, 30}));
  b.session().document.layers.clear();
  feature::Context cx = b.cx();
  GradientTool::commit(cx, "h.gradient");
  ASSERT_EQ(b.session().document.layers.size(), 1u);
  EXPECT_TRUE(same_pixels(b.pixels(), before));
  EXPECT_TRUE(b.labels().empty());
}

TEST(GradientTool, RefusalsAndBrokenPointerPositions) {
  struct Case {
    const char* name;
    std::function<void(Session&)> setup;
    const char* key;
  };
  const Case cases[] = {
      {"mask target without a mask", [](Session& s) { s.paint_target = 1; }, "opt.adjustment.nomask"},
      {"adjustment layer",
       [](Session& s) { s.document.layers[0].kind = Adjustments{}; }, "gradient.pixels.only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    c.setup(b.session());
    b.play(drag({20, 30}, {180, 30}));
    EXPECT_FALSE(b.live());
    ASSERT_FALSE(b.app->main_window.toasts.empty());
    EXPECT_EQ(b.app->main_window.toasts.back().text, i18n::tr(b.app->lang(), c.key));
    EXPECT_TRUE(b.app->main_window.toasts.back().error);
  }
  // NaN and infinite pointers: no gradient is laid, a live one does not move, nothing breaks.
  Bench b;
  std::vector<CanvasInput> bad = drag({NaN, 30}, {180, NaN});
  for (CanvasInput& in : bad) in.pointer = Vec2f{NaN, std::numeric_limits<float>::infinity()};
  b.play(bad);
  EXPECT_FALSE(b.live());
  b.play(drag({20, 30}, {180, 30}));
  std::vector<CanvasInput> moved = drag({180, 30}, {100, 100});
  for (CanvasInput& in : moved) in.pointer = Vec2f{NaN, NaN};  // the press point is known, the pointer never
  b.play(moved);
  ASSERT_TRUE(b.live());
  EXPECT_TRUE(std::isfinite(b.live()->end[0]) && std::isfinite(b.live()->end[1]));
  EXPECT_FLOAT_EQ(b.live()->end[0], 180.0f);
  EXPECT_TRUE(b.labels().empty());
}

TEST(GradientTool, SelectionKeepsOutsidePixelsBitForBit) {
  Bench b;
  Shape ellipse;
  ellipse.v = Shape::Ellipse{40, 20, 120, 100};  // soft-edged: coverage between 0 and 1 along its rim
  b.session().set_selection(ellipse);
  const RasterRgba16 before = b.pixels();
  b.play(drag({0, 60}, {200, 60}));
  feature::Context cx = b.cx();
  GradientTool::commit(cx, "h.gradient");  // no full-resolution render yet: commit renders it
  EXPECT_EQ(b.threads.started, 0u);
  ASSERT_EQ(b.labels().size(), 1u);
  const RasterU16& cov = *b.session().selection_mask;
  size_t inside_changed = 0;
  for (uint64_t y = 0; y < 150; ++y)
    for (uint64_t x = 0; x < 200; ++x) {
      const Rgba16 a = before.pixel_at(x, y), c = b.pixels().pixel_at(x, y);
      if (cov.pixel_at(x, y) == 0) ASSERT_EQ(std::memcmp(&a, &c, sizeof a), 0) << x << "," << y;
      else inside_changed += !(a == c);
    }
  EXPECT_GT(inside_changed, 5000u);
}

TEST(GradientTool, PartsMoveByTheirRules) {
  Bench b;
  b.app->settings.gradient.shape = 1;  // radial: with a side handle
  b.play(drag({50, 50}, {150, 50}));
  LiveGradient* g = b.live();
  ASSERT_TRUE(g);
  // Shift snaps the end to 45 degrees around the start, keeping the pointer's distance.
  b.play(drag({150, 50}, {150, 140}, 3, true));
  const float len = std::hypot(100.0f, 90.0f);
  EXPECT_NEAR(g->end[0], 50 + len / std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(g->end[1], 50 + len / std::sqrt(2.0f), 1e-3f);
  // The line moves both ends.
  b.play(drag({100, 95}, {110, 105}));
  EXPECT_NEAR(g->start[0], 60.0f, 1e-3f);
  EXPECT_NEAR(g->start[1], 60.0f, 1e-3f);
  // The side handle: its ratio never leaves 0.05 .. 20.
  const std::vector<GradientHandle> hs = gradient_handles(gradient_overlay_of(b.cx(), *g, {0, 0}, 1.0f));
  ASSERT_EQ(hs.size(), 3u);
  b.play(drag({hs[2].pos.x, hs[2].pos.y}, {g->start[0], g->start[1]}));
  EXPECT_FLOAT_EQ(g->ratio, 0.05f);
  b.play(drag({50, 50}, {50, 50}));  // a press elsewhere lays a new gradient; the old one is committed
  EXPECT_EQ(b.labels().size(), 1u);
}

TEST(GradientTool, StopsOnTheLine) {
  Bench b;
  b.app->settings.gradient.reverse = true;
  b.play(drag({20, 50}, {180, 50}));
  LiveGradient* g = b.live();
  ASSERT_TRUE(g);
  // A double click on the line adds a colour stop under the pointer, reversed or not, and selects it.
  CanvasInput dbl;
  dbl.clicked = true;
  dbl.click_count = 2;
  dbl.pointer = Vec2f{60, 53};
  b.play({dbl});
  const GradientSettings& s = b.app->settings.gradient;
  ASSERT_EQ(s.source, GradientSource::Custom);
  ASSERT_EQ(s.colors.size(), 3u);
  EXPECT_NEAR(s.colors[1][0], 0.75f, 1e-5f);  // 40 of 160 from the start, reversed
  const StopRef sel = b.cx().state<GradientPanelState>().selected;
  EXPECT_EQ(sel, (StopRef{StopKind::Colour, 1}));
  const ImVec2 at = gradient_stop_point(gradient_overlay_of(b.cx(), *g, {0, 0}, 1.0f), 1);
  EXPECT_NEAR(at.x, 60.0f, 1e-3f);
  // A second stop at 0.25; then the stop at 0.75 dragged past it is sorted into place and stays selected.
  dbl.pointer = Vec2f{140, 50};
  b.play({dbl});
  ASSERT_EQ(s.colors.size(), 4u);
  b.play(drag({60, 50}, {150, 50}));
  ASSERT_EQ(s.colors.size(), 4u);
  EXPECT_NEAR(s.colors[1][0], 0.1875f, 1e-5f);
  EXPECT_NEAR(s.colors[2][0], 0.25f, 1e-5f);
  EXPECT_EQ(b.cx().state<GradientPanelState>().selected, (StopRef{StopKind::Colour, 1}));
}

TEST(GradientTool, CanvasHitTestsHandlesFirst) {
  GradientOverlay o;
  o.p0 = {100, 100};
  o.p1 = {300, 100};
  o.stops = {{0.0f, 0, 0, 0}, {0.95f, 1, 1, 1}, {1.0f, 1, 1, 1}};
  struct Case {
    Vec2f at;
    GradientHit want;
  };
  const Case cases[] = {
      {{308, 100}, {GradientPart::End, 0}},         // 8 from the end, 2 from a stop: the handle wins
      {{290, 106}, {GradientPart::Stop, 1}},        // 6 from the stop at 0.95
      {{200, 104}, {GradientPart::Line, 0}},        // 4 from the line
      {{200, 106}, {GradientPart::None, 0}},        // 6 from the line, away from handles and stops
      {{NaN, 100}, {GradientPart::None, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(gradient_canvas_hit(o, c.at), c.want) << c.at.x << "," << c.at.y;
  o.reverse = true;  // the stops run from the end to the start
  EXPECT_EQ(gradient_canvas_hit(o, {110, 106}), (GradientHit{GradientPart::Stop, 1}));
  o.shape = 4;  // diamond: a side handle at start + aspect * perpendicular
  EXPECT_EQ(gradient_canvas_hit(o, {100, 300}), (GradientHit{GradientPart::Side, 0}));
}

TEST(GradientTool, CommandsCommitExceptLookingAround) {
  Bench b;
  b.play(drag({20, 30}, {180, 30}));
  b.app->commands.execute(b.w, Command::ZoomIn);
  EXPECT_TRUE(b.live());
  b.app->commands.execute(b.w, Command::ToolGradient);
  EXPECT_TRUE(b.live());
  b.app->commands.execute(b.w, Command::SelectAll);
  EXPECT_FALSE(b.live());
  EXPECT_EQ(b.labels().front(), "Gradient");
  // Another tool chosen: the next frame commits.
  b.play(drag({20, 30}, {180, 30}));
  b.app->tools.set_tool(ToolId::Brush);
  b.logic();
  EXPECT_FALSE(b.live());
  EXPECT_EQ(b.labels()[b.labels().size() - 1], "Gradient");
}

TEST(GradientSettingsRules, SourcesMixingAndFreezing) {
  const float main[3] = {1, 0, 0}, second[3] = {0, 0, 1};
  GradientSettings s = GradientSettings::defaults();
  s.source = GradientSource::SwatchToClear;
  s.interp = 7;
  Gradient g = to_gradient(s, main, second);
  EXPECT_EQ(g.interp, 2);
  EXPECT_EQ(g.color_stops[1].color, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(g.opacity_stops[1].opacity, 0.0f);
  // Stored lists out of order and range are handed out normalised, never changed.
  s.source = GradientSource::Custom;
  s.colors = {{0.9f, 2, 0, 0, 0.5f}, {-1, 0, 0, 0, 0.99f}};
  g = to_gradient(s, main, second);
  EXPECT_EQ(g.color_stops[0].position, 0.0f);
  EXPECT_EQ(g.color_stops[0].midpoint, 0.95f);
  EXPECT_EQ(s.colors[0][0], 0.9f);
  // Freezing main-to-secondary gives two custom colour stops; a custom source is left alone.
  s = GradientSettings::defaults();
  make_custom(s, main, second);
  EXPECT_EQ(s.source, GradientSource::Custom);
  EXPECT_EQ(s.colors, (std::vector<ColorStopValues>{{0, 1, 0, 0, 0.5f}, {1, 0, 0, 1, 0.5f}}));
  s.colors.pop_back();
  make_custom(s, main, second);
  EXPECT_EQ(s.colors.size(), 1u);
}

TEST(GradientTool, HoverCursorsNameThePartUnderThePointer) {
  Bench b;
  const auto cursor_at = [&](std::optional<Vec2f> hover) {
    CanvasInput in;
    in.hovered = true;
    in.hover = in.pointer = hover;
    feature::Context cx = b.cx();
    return feature::gesture_hover_cursor(cx, ToolId::Gradient, in);
  };
  EXPECT_EQ(cursor_at(Vec2f{100, 50}), std::nullopt) << "no live gradient: the crosshair";
  b.app->settings.gradient.shape = 1;  // radial: a side handle at (50, 150)
  std::vector<CanvasInput> lay = drag({50, 50}, {150, 50});
  const CanvasInput last = lay.back();
  lay.pop_back();
  b.play(lay);
  EXPECT_EQ(cursor_at(Vec2f{150, 50}), CanvasCursor::ClosedHand) << "the end being laid is grabbed";
  b.play({last});
  struct Case {
    std::optional<Vec2f> hover;
    std::optional<CanvasCursor> want;
  };
  const Case cases[] = {
      {Vec2f{100, 53}, CanvasCursor::Move},      // the line
      {Vec2f{50, 50}, CanvasCursor::OpenHand},   // the start
      {Vec2f{157, 50}, CanvasCursor::OpenHand},  // the end
      {Vec2f{52, 146}, CanvasCursor::OpenHand},  // the side handle
      {Vec2f{100, 90}, std::nullopt},            // empty canvas
      {std::nullopt, std::nullopt},              // the pointer is unknown
  };
  for (const Case& c : cases)
    EXPECT_EQ(cursor_at(c.hover), c.want) << (c.hover ? c.hover->x : -1) << "," << (c.hover ? c.hover->y : -1);
  // A drag of the line shows the grabbing hand until it stops.
  std::vector<CanvasInput> move = drag({100, 52}, {110, 60});
  const CanvasInput end = move.back();
  move.pop_back();
  b.play(move);
  EXPECT_EQ(cursor_at(Vec2f{200, 140}), CanvasCursor::ClosedHand);
  b.play({end});
  EXPECT_EQ(cursor_at(Vec2f{200, 140}), std::nullopt);
}
