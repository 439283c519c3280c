// The selection tools driven by recorded canvas gestures: marquee, freehand, polygonal and magnetic lasso, magic
// wand and quick selection, each finished gesture one "h.select" or "h.deselect" step.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/gesture_replay.h"
#include "host/tool_images.h"
#include "kit/i18n.h"
#include "selection/shape.h"
#include "features/selection/brush_select.h"
#include "features/selection/lasso_tool.h"
#include "features/selection/marquee_lasso.h"
#include "parts/selection_drag.h"

namespace {

// A document whose left part (x < edge) is dark red and whose right part is light grey.
Session two_tone(uint64_t w, uint64_t h, uint64_t edge) {
  RasterRgba16 px = RasterRgba16::filled_rgba16(w, h, Rgba16{52000, 52000, 52000, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < edge; ++x) px.pixel_mut(x, y) = Rgba16{20000, 3000, 3000, 65535};
  return Session(Document::new_with_layer(std::move(px), "two tone"), "two tone");
}

struct Bench : TestHost {
  explicit Bench(Session s = small_session("a", 200, 150)) {
    app->documents.add_document(std::move(s));
  }
  Session& session() { return app->documents.active_tab->session; }
  void play(ToolId tool, const std::string& file) {
    gesture_replay::play(*app, w, tool, gesture_replay::load("tools", file));
  }
  std::string label(const char* key) const { return std::string(i18n::tr(app->lang(), key)); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const HistoryEntry& e : session().history.undo) out.push_back(e.label);
    return out;
  }
  void select(Shape s) { session().set_selection(std::move(s)); }
  // Coverage of the selection at a document pixel.
  float covered(uint64_t x, uint64_t y) {
    const Document& d = session().document;
    const std::vector<float> c = Shape::coverage_f32(*session().selection, d.width, d.height, 1.0f);
    return c[y * d.width + x];
  }
};

void expect_rect(const Shape& s, float x0, float y0, float x1, float y1) {
  const auto* r = std::get_if<Shape::Rect>(&s.v);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->x0, x0);
  EXPECT_EQ(r->y0, y0);
  EXPECT_EQ(r->x1, x1);
  EXPECT_EQ(r->y1, y1);
  EXPECT_FALSE(s.invert);
}

}  // namespace

TEST(MarqueeTool, DragsGiveTheRoundedRectangleSquareAndCentredShapes) {
  struct Case {
    const char* file;
    float x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"marquee_drag.json", 10, 11, 21, 30},   // corners rounded, halves away from zero
      {"marquee_square.json", -5, 0, 0, 5},    // Shift: the larger extent, in the drag's direction
      {"marquee_centre.json", 6, 7, 14, 13},   // Alt at the end: from the centre, at 200 %
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bench b;
    b.play(ToolId::Marquee, c.file);
    ASSERT_TRUE(b.session().selection);
    expect_rect(*b.session().selection, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.select")});
    EXPECT_FALSE(feature::Context(*b.app).state<MarqueeLassoState>().drag);
  }
}

TEST(MarqueeTool, EllipseKeepsTheUnroundedCorners) {
  Bench b;
  b.app->settings.marquee_ellipse = true;
  b.play(ToolId::Marquee, "marquee_drag.json");
  ASSERT_TRUE(b.session().selection);
  const auto* e = std::get_if<Shape::Ellipse>(&b.session().selection->v);
  ASSERT_NE(e, nullptr);
  EXPECT_FLOAT_EQ(e->x0, 10.4f);
  EXPECT_FLOAT_EQ(e->y0, 10.6f);
  EXPECT_FLOAT_EQ(e->x1, 20.5f);
  EXPECT_FLOAT_EQ(e->y1, 30.2f);
}

TEST(MarqueeTool, ModesFromModifiersAndTheDeselectingClick) {
  // Shift at the start with a selection adds; letting go of Shift frees it to square the shape.
  {
    Bench b;
    b.select(Shape{Shape::Rect{100, 100, 120, 120}});
    b.play(ToolId::Marquee, "shift_add_then_square.json");
    const auto* g = std::get_if<Shape::Group>(&b.session().selection->v);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->items.size(), 2u);
    EXPECT_FALSE(g->items[1].subtract);
    expect_rect(g->items[1].shape[0], 10, 10, 20, 20);
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.select")});
  }
  // A plain click with New deselects; with Add, or Shift over a selection, it keeps it.
  struct Case {
    SelMode mode;
    bool with_selection;
    bool deselects;
  };
  for (const Case c : {Case{SelMode::New, true, true}, Case{SelMode::Add, true, false}, Case{SelMode::New, false, false}}) {
    Bench b;
    b.app->settings.sel_mode = c.mode;
    if (c.with_selection) b.select(Shape{Shape::Rect{0, 0, 10, 10}});
    b.play(ToolId::Marquee, "marquee_click.json");
    EXPECT_EQ(b.session().selection.has_value(), c.with_selection && !c.deselects);
    EXPECT_EQ(b.labels(), c.deselects ? std::vector<std::string>{b.label("h.deselect")} : std::vector<std::string>{});
  }
}

TEST(MarqueeTool, SubtractAndIntersectWithoutSelectionChangeNothing) {
  for (SelMode m : {SelMode::Subtract, SelMode::Intersect}) {
    Bench b;
    b.app->settings.sel_mode = m;
    b.play(ToolId::Marquee, "marquee_drag.json");
    EXPECT_FALSE(b.session().selection);
    EXPECT_TRUE(b.labels().empty());
  }
}

TEST(LassoTool, FreehandOutlineKeepsPointsTwoScreenPointsApart) {
  Bench b;
  b.play(ToolId::Lasso, "lasso_outline.json");
  ASSERT_TRUE(b.session().selection);
  const auto* p = std::get_if<Shape::Polygon>(&b.session().selection->v);
  ASSERT_NE(p, nullptr);
  // At 400 %: a move of one screen point is skipped, one of four (a single image pixel) is kept.
  const std::vector<std::pair<float, float>> want{{10, 10}, {30, 10}, {31, 10}, {30, 30}, {10, 30}};
  ASSERT_EQ(p->points.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_FLOAT_EQ(p->points[i].x, want[i].first);
    EXPECT_FLOAT_EQ(p->points[i].y, want[i].second);
  }
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.select")});
}

TEST(LassoTool, AnOutlineOfOnePointDeselectsUnderNewOnly) {
  for (SelMode m : {SelMode::New, SelMode::Add}) {
    Bench b;
    b.app->settings.sel_mode = m;
    b.select(Shape{Shape::Rect{0, 0, 10, 10}});
    b.play(ToolId::Lasso, "lasso_tiny.json");
    EXPECT_EQ(b.session().selection.has_value(), m == SelMode::Add);
    EXPECT_EQ(b.labels(), m == SelMode::New ? std::vector<std::string>{b.label("h.deselect")}
                                             : std::vector<std::string>{});
  }
}

TEST(PolygonalLasso, ClosesByTheStartByDoubleClickAndByEnter) {
  const auto points_of = [](const Shape& s) {
    std::vector<std::pair<float, float>> out;
    if (const auto* p = std::get_if<Shape::Polygon>(&s.v))
      for (const ShapePoint& q : p->points) out.push_back({q.x, q.y});
    return out;
  };
  using Pts = std::vector<std::pair<float, float>>;
  struct Case {
    const char* file;
    Pts want;
  };
  const Case cases[] = {
      // At 200 % a click 7.8 screen points from the start (3.9 image pixels) closes the triangle.
      {"poly_triangle.json", Pts{{0, 0}, {100, 0}, {100, 100}}},
      // The first click of the double click placed its corner; the rubber band's end adds nothing there.
      {"poly_double_click.json", Pts{{10, 10}, {60, 10}, {60, 50}}},
      // Delete takes back the third corner; Enter closes without the pointer.
      {"poly_keys.json", Pts{{10, 10}, {60, 10}, {10, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bench b;
    b.play(ToolId::PolyLasso, c.file);
    ASSERT_TRUE(b.session().selection);
    EXPECT_EQ(points_of(*b.session().selection), c.want);
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.select")});
    EXPECT_FALSE(feature::Context(*b.app).state<LassoState>().path);
  }
}

TEST(PolygonalLasso, ShiftKeepsCornersOnFortyFiveDegreeSteps) {
  struct Case {
    const char* file;
    float x, y;
  };
  const float d = std::sqrt(181.0f) / std::sqrt(2.0f);
  for (const Case& c : {Case{"poly_shift.json", std::sqrt(109.0f), 0.0f}, Case{"poly_shift_diagonal.json", d, d}}) {
    SCOPED_TRACE(c.file);
    Bench b;
    b.play(ToolId::PolyLasso, c.file);
    const auto& path = feature::Context(*b.app).state<LassoState>().path;
    ASSERT_TRUE(path);
    ASSERT_EQ(path->points.size(), 2u);
    EXPECT_NEAR(path->points[1].x, c.x, 1e-4);
    EXPECT_NEAR(path->points[1].y, c.y, 1e-4);
    EXPECT_FALSE(b.session().selection);
  }
}

TEST(PolygonalLasso, EscapeDiscardsDeleteAtTheFirstPointDiscardsEnterWithOnePointDeselects) {
  const auto one_point = R"({"frames": [{"t": 0, "press": [5, 5], "pointer": [5, 5], "clicked": true}]})";
  struct Case {
    const char* key;
    bool selection_after;
    std::vector<std::string> labels;
  };
  Bench probe;
  const Case cases[] = {{"escape", true, {}}, {"delete", true, {}}, {"enter", false, {probe.label("h.deselect")}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bench b;
    b.select(Shape{Shape::Rect{0, 0, 10, 10}});
    std::vector<RecordedFrame> frames = gesture_replay::parse(nlohmann::json::parse(one_point));
    const std::string key_frame = std::string(R"({"frames": [{"t": 1, "key": ")") + c.key + "\"}]}";
    frames.push_back(gesture_replay::parse(nlohmann::json::parse(key_frame)).front());
    gesture_replay::play(*b.app, b.w, ToolId::PolyLasso, frames);
    EXPECT_FALSE(feature::Context(*b.app).state<LassoState>().path);
    EXPECT_EQ(b.session().selection.has_value(), c.selection_after);
    EXPECT_EQ(b.labels(), c.labels);
  }
}

TEST(SelectionTools, UnknownOrNanPointerPositionsMakeNoStep) {
  for (ToolId t : {ToolId::Marquee, ToolId::Lasso, ToolId::PolyLasso, ToolId::MagLasso, ToolId::MagicWand,
                   ToolId::QuickSelect}) {
    SCOPED_TRACE(static_cast<int>(t));
    Bench b;
    b.select(Shape{Shape::Rect{0, 0, 10, 10}});
    b.app->settings.sel_mode = SelMode::Add;
    b.play(t, "nan_pointer.json");
    EXPECT_TRUE(b.labels().empty());
    ASSERT_TRUE(b.session().selection);
    expect_rect(*b.session().selection, 0, 0, 10, 10);
  }
}

TEST(MagicWand, ClickSelectsTheConnectedAreaAltSubtractsOrDoesNothing) {
  // The wand seeds every pixel under its disc: the tests' brush stays inside the dark part.
  // No selection: the click selects the dark part; with Alt nothing happens.
  {
    Bench b(two_tone(64, 48, 24));
    b.app->settings.brush[0] = 6.0f;
    b.play(ToolId::MagicWand, "wand_click_left.json");
    ASSERT_TRUE(b.session().selection);
    EXPECT_GT(b.covered(5, 20), 0.99f);
    EXPECT_GT(b.covered(20, 40), 0.99f);
    EXPECT_LT(b.covered(30, 20), 0.01f);
    EXPECT_LT(b.covered(60, 5), 0.01f);
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.select")});
    EXPECT_FALSE(feature::Context(*b.app).state<WandState>().stroke);
  }
  {
    Bench b(two_tone(64, 48, 24));
    b.app->settings.brush[0] = 6.0f;
    auto frames = gesture_replay::load("tools", "wand_click_left.json");
    frames[0].input.alt = true;
    gesture_replay::play(*b.app, b.w, ToolId::MagicWand, frames);
    EXPECT_FALSE(b.session().selection);
    EXPECT_TRUE(b.labels().empty());
  }
  // A selection over the whole image: Alt takes the dark part away.
  {
    Bench b(two_tone(64, 48, 24));
    b.app->settings.brush[0] = 6.0f;
    b.select(Shape{Shape::Rect{0, 0, 64, 48}});
    auto frames = gesture_replay::load("tools", "wand_click_left.json");
    frames[0].input.alt = true;
    gesture_replay::play(*b.app, b.w, ToolId::MagicWand, frames);
    EXPECT_LT(b.covered(5, 20), 0.01f);
    EXPECT_GT(b.covered(50, 20), 0.99f);
    EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.select")});
  }
}

TEST(MagicWand, ADragStampsAlongAndThePreviewWaitsItsInterval) {
  Bench b(two_tone(64, 64, 24));
  b.app->settings.brush[0] = 4.0f;  // a stamp every pixel: r / 2 = 1
  auto frames = gesture_replay::load("tools", "brush_drag_left.json");
  frames.pop_back();  // keep the stroke open to look at it
  gesture_replay::play(*b.app, b.w, ToolId::MagicWand, frames);
  const auto& s = feature::Context(*b.app).state<WandState>().stroke;
  ASSERT_TRUE(s);
  // Refreshed at the press and again at 0.12 s; the frames at 10 ms to 30 ms waited and asked for a repaint.
  EXPECT_DOUBLE_EQ(s->refreshed_at, 0.12);
  EXPECT_FALSE(s->preview.empty());
  EXPECT_NE(std::find(b.w.repaints_after.begin(), b.w.repaints_after.end(), PREVIEW_INTERVAL),
            b.w.repaints_after.end());
  // The stroke's last stamp stands within one step of the pointer.
  EXPECT_NEAR(s->last.x, 16.0f / b.w.pixels_per_point() * 0 + 16.0f, 1.0f);
  EXPECT_NEAR(s->last.y, 52.0f, 1.0f);
  // Choosing another tool commits the stroke.
  b.app->tools.set_tool(ToolId::Brush);
  feature::Context cx(*b.app, b.w);
  feature::settle_gestures(cx, ToolId::Brush);
  EXPECT_FALSE(feature::Context(*b.app).state<WandState>().stroke);
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.select")});
  EXPECT_GT(b.covered(10, 30), 0.99f);
  EXPECT_LT(b.covered(40, 30), 0.01f);
}

TEST(QuickSelection, AStrokeSelectsWhatItPaintsOverSnappedToTheEdge) {
  Bench b(two_tone(64, 64, 24));
  b.app->settings.brush[0] = 8.0f;
  b.play(ToolId::QuickSelect, "brush_drag_left.json");
  ASSERT_TRUE(b.session().selection);
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.select")});
  EXPECT_GT(b.covered(12, 30), 0.99f);
  EXPECT_LT(b.covered(50, 30), 0.01f);
  EXPECT_FALSE(feature::Context(*b.app).state<QuickSelectState>().stroke);
}

TEST(MagneticLasso, TheOutlineFollowsAStrongEdgeAtEveryFrequency) {
  // An edge between x = 39 and x = 40; the pointer wanders up to four pixels beside it.
  for (float frequency : {0.0f, 57.0f, 100.0f}) {
    SCOPED_TRACE(frequency);
    Bench b(two_tone(80, 120, 40));
    b.app->settings.mag_frequency = frequency;
    std::vector<RecordedFrame> frames;
    RecordedFrame press;
    press.input.clicked = true;
    press.input.click_count = 1;
    press.input.press_origin = press.input.pointer = Vec2f{40, 4};
    frames.push_back(press);
    for (int y = 5; y <= 115; y += 3) {
      RecordedFrame f;
      f.input.hovered = true;
      f.input.hover = f.input.pointer = Vec2f{40.0f + static_cast<float>((y % 9) - 4), static_cast<float>(y)};
      f.input.time = y * 0.01;
      frames.push_back(f);
    }
    gesture_replay::play(*b.app, b.w, ToolId::MagLasso, frames);
    const auto& path = feature::Context(*b.app).state<LassoState>().path;
    ASSERT_TRUE(path);
    std::vector<Vec2f> all = path->points;
    all.insert(all.end(), path->pending.begin(), path->pending.end());
    ASSERT_GT(all.size(), 20u);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_NEAR(all[i].x, 40.0f, 1.0f) << "point " << i;
    EXPECT_GT(all.back().y, 100.0f);
    // Higher frequencies fix more points on the way.
    if (frequency == 100.0f) {
      EXPECT_GT(path->anchors.size(), 3u);
    }
    if (frequency == 0.0f) {
      EXPECT_LE(path->anchors.size(), 2u);
    }
  }
}

TEST(MagneticLasso, SimplifyKeepsTheEndsAndCornersBeyondTheTolerance) {
  const std::vector<Vec2f> line{{0, 0}, {1, 0.1f}, {2, -0.1f}, {3, 0}, {3, 5}};
  const std::vector<Vec2f> got = simplify_outline(line, 0.35f);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], (Vec2f{3, 0}));
  EXPECT_EQ(live_wire_level_scale(1.0f, 1.0f), 1.0f);
  EXPECT_EQ(live_wire_level_scale(0.5f, 0.1f), 0.125f);  // the coarsest power of two still denser than the view
  EXPECT_EQ(live_wire_level_scale(0.5f, 1.0f), 1.0f);    // zoomed past 1.5 x the reduced copy: full size
}

TEST(MagneticLasso, ALoopAroundADarkSquareClosedByEnterSelectsTheSquare) {
  // A dark square from 30 to 70 on a light ground; the pointer runs two pixels outside its edges.
  RasterRgba16 px = RasterRgba16::filled_rgba16(100, 100, Rgba16{52000, 52000, 52000, 65535});
  for (uint64_t y = 30; y < 70; ++y)
    for (uint64_t x = 30; x < 70; ++x) px.pixel_mut(x, y) = Rgba16{6000, 6000, 9000, 65535};
  Bench b(Session(Document::new_with_layer(std::move(px), "square"), "square"));
  std::vector<RecordedFrame> frames;
  double t = 0.0;
  const auto hover = [&](float x, float y) {
    RecordedFrame f;
    f.input.hover = f.input.pointer = Vec2f{x, y};
    f.input.time = t += 0.02;
    frames.push_back(f);
  };
  const auto click = [&](float x, float y) {
    RecordedFrame f;
    f.input.clicked = true;
    f.input.click_count = 1;
    f.input.press_origin = f.input.pointer = f.input.hover = Vec2f{x, y};
    f.input.time = t += 0.3;  // apart enough not to be a double click
    frames.push_back(f);
  };
  click(30, 30);
  const float corners[4][2] = {{70, 30}, {70, 70}, {30, 70}, {30, 34}};
  Vec2f from{30, 30};
  for (const auto& c : corners) {
    for (int i = 1; i <= 10; ++i) {
      const float x = from.x + (c[0] - from.x) * i / 10.0f, y = from.y + (c[1] - from.y) * i / 10.0f;
      // Two pixels outside the edge being followed.
      hover(x + (c[0] == from.x ? (c[0] > 50 ? 2.0f : -2.0f) : 0.0f),
            y + (c[1] == from.y ? (c[1] > 50 ? 2.0f : -2.0f) : 0.0f));
    }
    click(c[0], c[1]);
    from = {c[0], c[1]};
  }
  RecordedFrame enter;
  enter.key = ToolKey::Enter;
  enter.input.time = t + 0.1;
  frames.push_back(enter);
  gesture_replay::play(*b.app, b.w, ToolId::MagLasso, frames);
  EXPECT_FALSE(feature::Context(*b.app).state<LassoState>().path);
  ASSERT_TRUE(b.session().selection);
  EXPECT_EQ(b.labels(), std::vector<std::string>{b.label("h.select")});
  for (auto [x, y] : {std::pair{35, 35}, {50, 50}, {64, 64}, {35, 64}}) EXPECT_GT(b.covered(x, y), 0.9f) << x << "," << y;
  for (auto [x, y] : {std::pair{25, 25}, {75, 50}, {50, 75}, {10, 90}}) EXPECT_LT(b.covered(x, y), 0.1f) << x << "," << y;
}

TEST(MarqueeTool, EscapeDropsADragInProgress) {
  Bench b;
  auto frames = gesture_replay::load("tools", "marquee_drag.json");
  RecordedFrame escape;
  escape.key = ToolKey::Escape;
  escape.input.time = 0.05;
  frames.insert(frames.end() - 1, escape);
  gesture_replay::play(*b.app, b.w, ToolId::Marquee, frames);
  EXPECT_FALSE(b.session().selection);
  EXPECT_TRUE(b.labels().empty());
}

TEST(ToolComposite, WithoutAViewAGrayDocumentIsReadAsRgbOfItsSpace) {
  Session s(Document::new_with_layer(RasterRgba16::filled_rgba16(8, 6, Rgba16{32768, 32768, 32768, 65535}), "grey"),
            "grey");
  s.document.mode = Mode::Gray;
  Bench b(std::move(s));
  feature::Context cx(*b.app, b.w);
  const std::optional<RasterRgbaF32> c = tool_composite(cx, 4, 3);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->width, 4u);
  ASSERT_EQ(c->height, 3u);
  // Y = 0.5^2.2 through the sRGB curve, not the stored 0.5.
  const RgbaF32 p = c->pixel_at(1, 1);
  EXPECT_NEAR(p.r, 0.50387f, 2e-4f);
  EXPECT_NEAR(p.g, 0.50387f, 2e-4f);
  EXPECT_NEAR(p.b, 0.50387f, 2e-4f);
}
