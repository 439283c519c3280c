// The canvas overlays drawn into a headless interface context: what lands on the draw list (colours, places,
// order) and the worked values of the labels, rulers and guides.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "document/document.h"
#include "canvas/guides.h"
#include "headless_ui.h"
#include "kit/i18n.h"
#include "parts/overlays.h"
#include "canvas/rulers.h"
#include "features/crop/crop_frame_draw.h"
#include "features/paint/stroke_overlay.h"

namespace {

// A headless interface context; each frame hands a fresh draw list to the test's drawing.
class Headless {
 public:
  Headless() : ui_({1200, 900}) {}
  // Runs f on the draw list of a full-window interface window and returns a copy of its vertices and indices.
  const ImDrawList& frame(const std::function<void(ImDrawList*)>& f) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1200, 900});
    ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    start_ = dl->VtxBuffer.Size;
    f(dl);
    ImGui::End();
    ImGui::Render();
    list_ = dl;
    return *dl;
  }
  // Vertices of exactly this colour drawn by the test.
  std::vector<ImVec2> at(ImU32 col) const {
    std::vector<ImVec2> out;
    for (int i = start_; i < list_->VtxBuffer.Size; ++i)
      if (list_->VtxBuffer[i].col == col) out.push_back(list_->VtxBuffer[i].pos);
    return out;
  }
  // The first vertex index of a colour (the drawing order).
  int first(ImU32 col) const {
    for (int i = start_; i < list_->VtxBuffer.Size; ++i)
      if (list_->VtxBuffer[i].col == col) return i;
    return -1;
  }
  int vertices() const { return list_->VtxBuffer.Size - start_; }

 private:
  HeadlessUi ui_;
  const ImDrawList* list_ = nullptr;
  int start_ = 0;
};

struct Box {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};
Box bounds(const std::vector<ImVec2>& v) {
  Box b;
  for (const ImVec2& p : v) b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
  return b;
}

constexpr ImU32 WHITE = IM_COL32(255, 255, 255, 255);
constexpr ImU32 BLACK = IM_COL32(0, 0, 0, 255);

TEST(OverlayPrimitives, UnderlayFirstAndDegenerateOutlines) {
  Headless h;
  const overlay::Stroke stroke{1.5f, overlay::ACCENT};
  h.frame([&](ImDrawList* dl) {
    overlay::draw_outlined_polyline(dl, {{10, 10}, {100, 10}, {100, 80}}, overlay::UNDERLAY, stroke, true, false);
  });
  ASSERT_GE(h.first(overlay::UNDERLAY.colour), 0);
  EXPECT_LT(h.first(overlay::UNDERLAY.colour), h.first(overlay::ACCENT));
  const Box b = bounds(h.at(overlay::ACCENT));
  EXPECT_NEAR(b.x0, 10, 1.0f);
  EXPECT_NEAR(b.y1, 80, 1.0f);
  // One point: nothing in the open and ants variants.
  h.frame([&](ImDrawList* dl) {
    overlay::draw_outlined_open_polyline(dl, {{5, 5}}, overlay::UNDERLAY, stroke, false);
    EXPECT_FALSE(overlay::draw_marching_ants(dl, {{5, 5}}, {0, 0, 500, 500}, 0));
  });
  EXPECT_EQ(h.vertices(), 0);
}

TEST(OverlayPrimitives, DashesLeaveTheirGaps) {
  Headless h;
  // A 40-point line, dash 6, gap 4: nothing of it inside the gaps 6..10, 16..20, ...
  h.frame([&](ImDrawList* dl) { overlay::dashed_path(dl, {{100, 100}, {140, 100}}, WHITE, 1.0f, 6.0f, 4.0f); });
  const std::vector<ImVec2> v = h.at(WHITE);
  ASSERT_FALSE(v.empty());
  for (const ImVec2& p : v) {
    const float t = std::fmod(p.x - 100.0f, 10.0f);
    EXPECT_FALSE(t > 6.6f && t < 9.4f) << p.x;
  }
  // A phase of 4 shifts the pattern: the first gap is at 2..6.
  h.frame([&](ImDrawList* dl) { overlay::dashed_path(dl, {{100, 100}, {140, 100}}, WHITE, 1.0f, 6.0f, 4.0f, 4.0f); });
  for (const ImVec2& p : h.at(WHITE)) EXPECT_FALSE(p.x > 102.6f && p.x < 105.4f) << p.x;
}

TEST(OverlayPrimitives, MarchingAntsCullAndThin) {
  Headless h;
  const overlay::Points square{{10, 10}, {60, 10}, {60, 60}, {10, 60}};
  bool drawn = false;
  h.frame([&](ImDrawList* dl) { drawn = overlay::draw_marching_ants(dl, square, {0, 0, 500, 500}, 0.0f); });
  EXPECT_TRUE(drawn);
  EXPECT_FALSE(h.at(WHITE).empty());
  EXPECT_FALSE(h.at(BLACK).empty());
  EXPECT_LT(h.first(WHITE), h.first(BLACK));
  // Entirely outside the clip: nothing, and no animation.
  h.frame([&](ImDrawList* dl) { drawn = overlay::draw_marching_ants(dl, square, {100, 100, 500, 500}, 0.0f); });
  EXPECT_FALSE(drawn);
  EXPECT_EQ(h.vertices(), 0);
  // Points 0.4 apart collapse to one; the first is appended again.
  const overlay::Points thin = overlay::ants_points({{0, 0}, {0.4f, 0}, {0.8f, 0}, {10, 0}});
  ASSERT_EQ(thin.size(), 4u);
  EXPECT_EQ(thin[1].x, 0.8f);
  EXPECT_EQ(thin[3].x, 0.0f);
  EXPECT_FLOAT_EQ(overlay::ants_phase(1.0), 4.0f);
}

TEST(OverlayPrimitives, Samplers) {
  const overlay::ToScreen identity = [](float x, float y) { return ImVec2{x, y}; };
  const overlay::Points e = overlay::sample_ellipse({100, 100}, 20, 10, 0.0f, 1.0f, identity);
  ASSERT_EQ(e.size(), 96u);
  EXPECT_FLOAT_EQ(e[0].x, 120.0f);
  EXPECT_NEAR(e[24].y, 110.0f, 1e-4);
  const overlay::Points r = overlay::sample_rect_outline({0, 0}, 10, 5, static_cast<float>(M_PI / 2), 1.0f, identity);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_NEAR(r[0].x, 4.0f, 1e-5);  // (-9, -4) turned a quarter: (4, -9)
  EXPECT_NEAR(r[0].y, -9.0f, 1e-5);
  // Through geometry: failed samples are left out, the ellipse closes by itself.
  const overlay::Forward left_half = [](Vec2f p) -> std::optional<Vec2f> {
    if (p.x > 100) return std::nullopt;
    return p;
  };
  const overlay::Points g = overlay::sample_ellipse_through_geometry({0.5f, 0.5f}, 0.1f, 0.1f, 0, 200, 100,
                                                                     [](Vec2f p) { return std::optional(p); }, identity);
  ASSERT_EQ(g.size(), 97u);
  EXPECT_NEAR(g[0].x, g[96].x, 1e-3);
  EXPECT_NEAR(g[0].x, 120.0f, 1e-3);
  EXPECT_LT(overlay::sample_ellipse_through_geometry({0.5f, 0.5f}, 0.1f, 0.1f, 0, 200, 100, left_half, identity).size(),
            97u);
  EXPECT_EQ(overlay::sample_line_through_geometry({0.5f, 0.5f}, {0.1f, 0}, 200, 100,
                                                  [](Vec2f p) { return std::optional(p); }, identity)
                .size(),
            41u);
}

TEST(SelectionOutline, MarqueeShapes) {
  using overlay::marquee_rect;
  auto same = [](overlay::MarqueeRect a, overlay::MarqueeRect b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
  };
  EXPECT_TRUE(same(marquee_rect({10, 10}, {40, 20}, true, false, false), {10, 10, 40, 40}));
  EXPECT_TRUE(same(marquee_rect({10, 10}, {40, 20}, false, true, false), {-20, 0, 40, 20}));
  EXPECT_TRUE(same(marquee_rect({10, 10}, {40, 20}, true, true, true), {10, 10, 40, 20}));
  EXPECT_TRUE(same(marquee_rect({10, 10}, {0, 10}, true, false, false), {0, 10, 10, 20}));  // zero counts positive
  const auto inv = overlay::inverted_outline({{{1, 1}, {2, 1}, {2, 2}}}, 100, 50);
  ASSERT_EQ(inv.size(), 2u);
  EXPECT_EQ(inv[1][2].x, 100.0f);
  EXPECT_EQ(inv[1][2].y, 50.0f);
}

overlay::WindowShape ellipse(Vec2f c, bool subtract = false, float softness = 0.0f) {
  overlay::WindowShape w;
  w.kind = 0;
  w.centre = c;
  w.rx = 40;
  w.ry = 20;
  w.softness = softness;
  w.subtract = subtract;
  w.handles = {{0, 0, c}, {1, 0, {c.x + 40, c.y}}, {6, 0, {c.x, c.y - 30}}, {-1, 0, {}}};
  return w;
}

TEST(LayerWindows, HandleHitTest) {
  const std::vector<overlay::WindowShape> ws{ellipse({100, 100}), ellipse({106, 100})};
  // Selected window 1: its centre 6 away from the pointer wins over window 0's centre 2 points closer.
  auto hit = overlay::window_handle_at(ws, 1, {102.5f, 100}, {0, 0}, 1.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->window, 1u);
  // A shape handle of the other window cannot be hit; one of the selected can.
  const std::vector<overlay::WindowShape> apart{ellipse({100, 100}), ellipse({400, 400})};
  EXPECT_FALSE(overlay::window_handle_at(apart, 1, {140, 100}, {0, 0}, 1.0f));
  hit = overlay::window_handle_at(apart, 0, {140, 100}, {0, 0}, 1.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ((overlay::HandleHit{0, 1, 0}), *hit);
  EXPECT_FALSE(overlay::window_handle_at(ws, 0, {300, 300}, {0, 0}, 1.0f));
}

TEST(LayerWindows, OutlinesInnerEdgesAndHandles) {
  Headless h;
  const overlay::Frame f{{0, 0}, 1.0f};
  h.frame([&](ImDrawList* dl) { overlay::draw_layer_windows(dl, f, {}, 0); });
  EXPECT_EQ(h.vertices(), 0);
  // Selected index beyond the list is clamped: the only window is drawn selected, with an inner edge at half
  // the radii for softness 0.5, its centre handle in the accent colour.
  h.frame([&](ImDrawList* dl) { overlay::draw_layer_windows(dl, f, {ellipse({300, 300}, false, 0.5f)}, 7); });
  EXPECT_FALSE(h.at(overlay::grey4(220)).empty());
  const Box inner = bounds(h.at(overlay::grey4(150)));
  // (The toolkit's smooth lines reach 1.5 points beyond their centre line on each side.)
  EXPECT_NEAR(inner.x1 - inner.x0, 40.0f + 3.0f, 0.5f);
  EXPECT_NEAR(inner.y1 - inner.y0, 20.0f + 3.0f, 0.5f);
  EXPECT_FALSE(h.at(overlay::ACCENT).empty());
  // Softness 0 and 1: no inner edge.
  for (float s : {0.0f, 1.0f}) {
    h.frame([&](ImDrawList* dl) { overlay::draw_layer_windows(dl, f, {ellipse({300, 300}, false, s)}, 0); });
    EXPECT_TRUE(h.at(overlay::grey4(150)).empty()) << s;
  }
  // A zero-length linear window still draws its lines.
  overlay::WindowShape lin;
  lin.kind = 1;
  lin.p0 = lin.p1 = {200, 200};
  h.frame([&](ImDrawList* dl) { overlay::draw_layer_windows(dl, f, {lin}, 0); });
  EXPECT_FALSE(h.at(overlay::grey4(220)).empty());
}

TEST(TransformAndCrop, WorkedValues) {
  EXPECT_NEAR(overlay::crop_shade_factor(1.0f, 40, 30), 20000.0f / 15.0f, 0.01f);
  EXPECT_FLOAT_EQ(overlay::crop_shade_factor(1.0f, 4000, 3000), 60.0f);
  EXPECT_EQ(overlay::crop_size_label(0.4f, 2.5f), "1 \u00D7 3 px");
  EXPECT_FALSE(overlay::straighten_angle({0, 0}, {1.9f, 0}));
  auto deg = [](float angle) {
    const float r = angle * static_cast<float>(M_PI) / 180.0f;
    return overlay::degrees_label(*overlay::straighten_angle({100, 100}, {100 + 50 * std::cos(r), 100 + 50 * std::sin(r)}));
  };
  EXPECT_EQ(deg(170), "-10.0\u00B0");
  EXPECT_EQ(deg(50), "-40.0\u00B0");
  EXPECT_EQ(deg(2.5f), "2.5\u00B0");
}

TEST(TransformAndCrop, MoveToolBoxHasNoHandles) {
  Headless h;
  const overlay::Frame f{{0, 0}, 1.0f};
  overlay::TransformBox t;
  t.x0 = 100, t.y0 = 100, t.x1 = 300, t.y1 = 200;
  t.pivot = {200, 150};
  t.rings = {{{120, 120}, {280, 120}, {200, 180}}};
  h.frame([&](ImDrawList* dl) { overlay::draw_transform_box(dl, f, t); });
  EXPECT_FALSE(h.at(WHITE).empty());  // eight handle squares
  t.by_move = true;
  h.frame([&](ImDrawList* dl) { overlay::draw_transform_box(dl, f, t); });
  EXPECT_FALSE(h.at(overlay::ACCENT).empty());      // the box
  EXPECT_FALSE(h.at(overlay::grey4(160)).empty());  // the outline rings
  EXPECT_TRUE(h.at(WHITE).empty());                 // no handles, no pivot
  // Turned a quarter about the pivot, the box's corner (100, 100) lands at (250, 50).
  t.angle = static_cast<float>(M_PI / 2);
  const Vec2f c = t.apply({100, 100});
  EXPECT_NEAR(c.x, 250.0f, 1e-3);
  EXPECT_NEAR(c.y, 50.0f, 1e-3);
}

TEST(LassoAndPatch, DashesMarchAnchorsShowAndTheClosingRingHasItsReach) {
  Headless h;
  const overlay::Frame f{{100.0f, 50.0f}, 2.0f};
  // One fixed point alone: a dot half a point long, white under its black dashes.
  overlay::LassoOverlay one;
  one.fixed = {{10.0f, 10.0f}};
  h.frame([&](ImDrawList* dl) { overlay::draw_lasso(dl, f, one, 0.0, std::nullopt); });
  const std::vector<ImVec2> dot = h.at(IM_COL32(255, 255, 255, 255));
  ASSERT_FALSE(dot.empty());
  float x0 = 1e9f, x1 = -1e9f;
  for (const ImVec2& v : dot) x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
  EXPECT_NEAR(x1 - x0, 0.5f, 0.6f);  // the stroke's own width widens it by its feather only
  EXPECT_FALSE(h.at(IM_COL32(0, 0, 0, 255)).empty());
  // The dashes move 12 points a second within their 8-point pattern.
  EXPECT_FLOAT_EQ(overlay::lasso_dash_phase(0.5), 6.0f);
  EXPECT_FLOAT_EQ(overlay::lasso_dash_phase(1.0), 4.0f);
  // The closing ring: within 8 points of the first point inclusive, with two fixed points or more.
  overlay::LassoOverlay l;
  l.fixed = {{10.0f, 10.0f}, {60.0f, 10.0f}, {60.0f, 40.0f}};
  l.tentative = {{40.0f, 40.0f}};
  l.anchors = {0, 2, 9};  // 9 points past the fixed points and is left out
  l.magnetic = true;
  const ImVec2 first = f.map(10.0f, 10.0f);
  EXPECT_TRUE(overlay::lasso_closing_hint(f, l, ImVec2{first.x + 8.0f, first.y}));
  EXPECT_FALSE(overlay::lasso_closing_hint(f, l, ImVec2{first.x + 8.01f, first.y}));
  overlay::LassoOverlay single = l;
  single.fixed.resize(1);
  EXPECT_FALSE(overlay::lasso_closing_hint(f, single, first));
  h.frame([&](ImDrawList* dl) { overlay::draw_lasso(dl, f, l, 0.25, ImVec2{first.x + 3.0f, first.y}); });
  EXPECT_FALSE(h.at(overlay::ACCENT).empty());
  // The anchor squares: white 5 x 5 at the two real anchors.
  int squares = 0;
  for (const ImVec2& v : h.at(IM_COL32(255, 255, 255, 255)))
    for (const Vec2f& a : {l.fixed[0], l.fixed[2]}) {
      const ImVec2 c = f.map(a.x, a.y);
      if (std::fabs(std::fabs(v.x - c.x) - 2.5f) < 0.01f && std::fabs(std::fabs(v.y - c.y) - 2.5f) < 0.01f) ++squares;
    }
  EXPECT_EQ(squares, 8);
  // Patch: the rings moved by the offset, dark under white.
  h.frame([&](ImDrawList* dl) { overlay::draw_patch_outline(dl, f, {{{0, 0}, {10, 0}, {10, 10}}}, {5.0f, 1.0f}); });
  const std::vector<ImVec2> dark = h.at(IM_COL32(0, 0, 0, 140));
  ASSERT_FALSE(dark.empty());
  EXPECT_LT(h.first(IM_COL32(0, 0, 0, 140)), h.first(IM_COL32(255, 255, 255, 255)));
  float minx = 1e9f;
  for (const ImVec2& v : dark) minx = std::min(minx, v.x);
  EXPECT_NEAR(minx, 100.0f + 5.0f * 2.0f, 1.5f);
}

TEST(BrushCursors, SizingLabelAndRings) {
  overlay::SizingPreview p;
  p.kind = 0;
  p.size = 120;
  p.hardness = 0.5f;
  p.start = {300, 300};
  EXPECT_EQ(overlay::sizing_label(p, 1), "Size 120 px  \u00B7  Hardness 50 %");
  p.kind = 2;
  EXPECT_EQ(overlay::sizing_label(p, 0), "Tama\u00F1o 120 px");
  // Below the ring, or above it near the bottom of the clip.
  const ImVec4 below = overlay::sizing_label_box(p, {100, 14}, 900);
  EXPECT_FLOAT_EQ(below.y, 300 + 60 + 18);
  const ImVec4 above = overlay::sizing_label_box(p, {100, 14}, 390);
  EXPECT_FLOAT_EQ(above.w, 300 - 60 - 18);
  EXPECT_FLOAT_EQ(above.z - above.x, 128);

  Headless h;
  // A 1-pixel brush at zoom 1: a ring of radius 1.5.
  h.frame([&](ImDrawList* dl) {
    overlay::draw_pointer_rings(dl, {500, 500}, 1.0f, overlay::pointer_rings_for(feature::PointerRing::Hardness, 1, 1, false));
  });
  EXPECT_FALSE(h.at(overlay::grey4(220)).empty());
  EXPECT_FLOAT_EQ(overlay::pointer_ring_radius(1, 1.0f), 1.5f);
  EXPECT_FLOAT_EQ(overlay::pointer_ring_radius(40, 0.5f), 10.0f);
  // Hardness 0.95: no inner ring; 0.94 with a ring wider than 6 points: the inner ring.
  for (const std::pair<float, bool>& c : {std::pair{0.95f, false}, std::pair{0.94f, true}}) {
    const float hard = c.first;
    const bool inner = c.second;
    h.frame([&](ImDrawList* dl) {
      overlay::draw_pointer_rings(dl, {500, 500}, 1.0f, overlay::pointer_rings_for(feature::PointerRing::Hardness, 40, hard, false));
    });
    EXPECT_EQ(!h.at(overlay::grey4(70)).empty(), inner) << hard;
  }
  // A tool without rings (the Hand, the eyedropper, the zoom) draws none.
  EXPECT_EQ(overlay::pointer_rings_for(feature::PointerRing::None, 40, 1, false).kind, 0);
  // A single heal point draws only the disc.
  h.frame([&](ImDrawList* dl) { overlay::draw_heal_band(dl, {{0, 0}, 2.0f}, {{100, 100}}, 10); });
  const Box disc = bounds(h.at(overlay::black(110)));
  EXPECT_NEAR(disc.x1 - disc.x0, 20.0f, 1.1f);
}

TEST(DropTarget, RectangleAndText) {
  const ImVec4 r = overlay::drop_target_rect({0, 0, 20, 600});
  EXPECT_GT(r.x, r.z);  // narrower than 32 points: empty, still centred
  EXPECT_FLOAT_EQ((r.x + r.z) / 2, 10.0f);
  Headless h;
  h.frame([&](ImDrawList* dl) { overlay::draw_drop_target(dl, {100, 100, 900, 700}, 1, nullptr, nullptr); });
  const Box fill = bounds(h.at(overlay::black(140)));
  EXPECT_NEAR(fill.x0, 116, 0.6f);
  EXPECT_NEAR(fill.y1, 684, 0.6f);
  EXPECT_FALSE(h.at(IM_COL32(230, 230, 230, 255)).empty());
  EXPECT_EQ(i18n::tr(1, "drop.as.layer"), "Drop to add as a layer");
}

TEST(Rulers, ScaleExamples) {
  struct Case {
    double ppu;
    float zoom;
    double major;
    int n;
    int decimals;
  } cases[] = {
      {1, 1.0f, 100, 10, 0}, {1, 2.0f, 50, 5, 0},       {1, 0.5f, 200, 4, 0},
      {72 / 2.54, 1.0f, 5, 5, 0}, {1, 100.0f, 1, 10, 0}, {300 / 2.54, 2.0f, 0.5, 5, 1},
      {1, 1000.0f, 0.1, 10, 1}, {1, 2000.0f, 0.05, 5, 2},
  };
  for (const Case& c : cases) {
    const RulerScale s = ruler_scale(c.ppu, c.zoom);
    EXPECT_NEAR(s.major, c.major, 1e-9) << c.ppu << " " << c.zoom;
    EXPECT_EQ(s.subdivisions, c.n) << c.ppu << " " << c.zoom;
    EXPECT_EQ(s.decimals, c.decimals) << c.ppu << " " << c.zoom;
  }
}

TEST(Rulers, NumbersInBothLanguages) {
  EXPECT_EQ(format_ruler_number(0.5, 1, 1), "0.5");
  EXPECT_EQ(format_ruler_number(1.0, 1, 1), "1");
  EXPECT_EQ(format_ruler_number(1.5, 1, 0), "1,5");
  EXPECT_EQ(format_ruler_number(-0.04, 1, 1), "0");
  EXPECT_EQ(format_ruler_number(-0.5, 1, 1), "-0.5");
  EXPECT_EQ(format_ruler_number(-100, 0, 1), "-100");
  EXPECT_EQ(format_ruler_number(3.52, 2, 0), "3,52");
}

TEST(Rulers, TicksAndLabels) {
  // Pixels at zoom 1, origin at 100: labels every 100 from the image's left edge, negative to its left, a
  // half tick at 50.
  const RulerScale s = ruler_scale(1, 1.0f);
  const std::vector<RulerTick> t = ruler_ticks(s, 100.0f, 0.0f, 400.0f, 1);
  std::vector<std::string> labels;
  for (const RulerTick& k : t)
    if (!k.label.empty()) labels.push_back(k.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"-100", "0", "100", "200", "300"}));
  auto at = [&](float p) {
    for (const RulerTick& k : t)
      if (std::fabs(k.p - p) < 0.01f) return k;
    return RulerTick{};
  };
  EXPECT_EQ(at(100).length, 18.0f);
  EXPECT_EQ(at(150).length, 8.1f);
  EXPECT_EQ(at(160).length, 4.5f);
  EXPECT_EQ(at(100.0f).c, 100.5f);
  // Centimetres at a half-unit step, in Spanish.
  const RulerScale cm = ruler_scale(300 / 2.54, 2.0f);
  std::vector<std::string> es;
  for (const RulerTick& k : ruler_ticks(cm, 0.0f, 0.0f, 400.0f, 0))
    if (!k.label.empty()) es.push_back(k.label);
  ASSERT_GE(es.size(), 4u);
  EXPECT_EQ((std::vector<std::string>(es.begin(), es.begin() + 4)), (std::vector<std::string>{"0", "0,5", "1", "1,5"}));
  // A broken mapping draws nothing rather than looping for ever.
  EXPECT_TRUE(ruler_ticks(s, NAN, 0.0f, 400.0f, 1).size() <= 2);
}

TEST(Rulers, ResolutionAndUnits) {
  Document d;
  EXPECT_EQ(d.resolution(), 72.0);
  auto with = [](std::vector<uint8_t> data) {
    Document doc;
    doc.resources->push_back({1005, std::move(data)});
    return doc;
  };
  EXPECT_EQ(with({0x01, 0x2C, 0x00, 0x00}).resolution(), 300.0);
  EXPECT_EQ(with({0x00, 0x00, 0x80, 0x00}).resolution(), 72.0);  // 0.5 falls back
  EXPECT_EQ(with({0x01, 0x2C}).resolution(), 72.0);
  EXPECT_EQ(next_ruler_unit(next_ruler_unit(next_ruler_unit(RulerUnit::Px))), RulerUnit::Px);
  EXPECT_EQ(next_ruler_unit(RulerUnit::Px), RulerUnit::Cm);
  EXPECT_EQ(canvas_rect_with_rulers({0, 0, 800, 600}, true), (RectF{18, 18, 800, 600}));
  EXPECT_EQ(canvas_rect_with_rulers({0, 0, 800, 600}, false), (RectF{0, 0, 800, 600}));
}

TEST(Rulers, DrawnStripsAndPointerMarks) {
  Headless h;
  RulerFrame f;
  f.panel = {0, 0, 800, 600};
  f.canvas = {18, 18, 800, 600};
  f.origin = {118, 68};
  f.scale = ruler_scale(1, 1.0f);
  f.pointer = Vec2f{300, 200};
  h.frame([&](ImDrawList* dl) { draw_rulers(dl, f); });
  const Box strips = bounds(h.at(IM_COL32(47, 47, 47, 255)));
  EXPECT_EQ(strips.x1, 800);
  EXPECT_EQ(strips.y1, 600);
  const Box marks = bounds(h.at(IM_COL32(240, 166, 58, 255)));
  EXPECT_NEAR(marks.x0, 0, 1);
  EXPECT_NEAR(marks.y1, 200, 2.1f);
  // Over the rulers themselves the marks go.
  f.pointer = Vec2f{5, 200};
  h.frame([&](ImDrawList* dl) { draw_rulers(dl, f); });
  EXPECT_TRUE(h.at(IM_COL32(240, 166, 58, 255)).empty());
}

GuideInput guide_input(Vec2f pointer, bool down = false) {
  GuideInput in;
  in.canvas = {18, 18, 818, 618};
  in.origin = {18, 18};
  in.zoom = 1.0f;
  in.move_tool = true;
  in.pointer = pointer;
  in.button_down = down;
  return in;
}

TEST(Guides, CreatedFromARulerOnlyWhenReleasedOverTheCanvas) {
  GuideState st;
  st.begin_create(false);
  GuideOutcome o = guides_interact(st, guide_input({200, 118}, true));
  EXPECT_TRUE(o.taken);
  EXPECT_EQ(o.cursor, CanvasCursor::ResizeNS);
  EXPECT_TRUE(st.preview_inside);
  guides_interact(st, guide_input({200, 118}, false));
  ASSERT_EQ(st.guides.size(), 1u);
  EXPECT_EQ(st.guides[0], (Guide{182, 100, 0}));
  EXPECT_EQ(guide_readout(st.guides[0], RulerUnit::Px, 72, 1), "y 100 px");
  // Released back over the ruler: nothing.
  st.begin_create(true);
  guides_interact(st, guide_input({300, 300}, true));
  guides_interact(st, guide_input({8, 300}, false));
  EXPECT_EQ(st.guides.size(), 1u);
  EXPECT_EQ(st.drag, GuideDrag::None);
}

TEST(Guides, PickingMovingTurningRemoving) {
  GuideState st;
  st.guides = {{100, 100, 0.0f}};
  // Another tool without Ctrl, the crop tool with Ctrl, or a free transform: the guides ignore the pointer.
  GuideInput in = guide_input({300, 119});
  in.move_tool = false;
  EXPECT_FALSE(guides_interact(st, in).taken);
  in.crop_tool = in.ctrl = true;
  EXPECT_FALSE(guides_interact(st, in).taken);
  in = guide_input({300, 119});
  in.transform_active = true;
  EXPECT_FALSE(guides_interact(st, in).taken);
  in = guide_input({300, 119});
  in.hidden = true;
  EXPECT_FALSE(guides_interact(st, in).taken);
  // Hovering the line: the arrow across it; a drag moves it parallel to itself.
  in = guide_input({300, 119});
  GuideOutcome o = guides_interact(st, in);
  EXPECT_TRUE(o.taken);
  EXPECT_EQ(o.cursor, CanvasCursor::ResizeNS);
  in.drag_started = in.button_down = true;
  guides_interact(st, in);
  EXPECT_EQ(st.drag, GuideDrag::Move);
  guides_interact(st, guide_input({300, 218}, true));
  EXPECT_EQ(st.guides[0], (Guide{100, 200, 0}));
  EXPECT_EQ(guide_pointer_readout(st, true, RulerUnit::Cm, 72, 0), "y 7,06 cm");
  // Released over the ruler: removed.
  guides_interact(st, guide_input({300, 10}, false));
  EXPECT_TRUE(st.guides.empty());
  // A turned guide released outside stays.
  st.guides = {{100, 100, 0.0f}};
  in = guide_input({118, 118});
  in.drag_started = in.button_down = true;
  guides_interact(st, in);
  EXPECT_EQ(st.drag, GuideDrag::Rotate);
  guides_interact(st, guide_input({218, 218}, true));
  EXPECT_NEAR(st.guides[0].angle, M_PI / 4, 1e-5);
  guides_interact(st, guide_input({900, 900}, false));
  EXPECT_EQ(st.guides.size(), 1u);
}

TEST(Guides, AngleReadoutsAndStraightening) {
  auto readout = [](float deg) { return guide_angle_readout({0, 0, deg * static_cast<float>(M_PI) / 180.0f}, 1); };
  EXPECT_EQ(readout(30), "30\u00B0");
  EXPECT_EQ(readout(105), "15\u00B0");
  EXPECT_EQ(readout(75), "-15\u00B0");
  EXPECT_EQ(guide_readout({120, 5, static_cast<float>(M_PI / 2)}, RulerUnit::Px, 72, 1), "x 120 px");
  for (auto [deg, want] : {std::pair{40.0f, 0.0f}, std::pair{50.0f, static_cast<float>(M_PI / 2)}}) {
    GuideState st;
    st.guides = {{100, 100, deg * static_cast<float>(M_PI) / 180.0f}};
    GuideInput in = guide_input({118, 118});
    in.double_click = true;
    guides_interact(st, in);
    EXPECT_FLOAT_EQ(st.guides[0].angle, want) << deg;
  }
  // Turning follows the pointer without flipping by half a turn.
  const Guide g{0, 0, 0.0f};
  EXPECT_NEAR(g.rotate_toward(-10, -1).angle, std::atan2(-1.0, -10.0) + M_PI, 1e-5);
  EXPECT_EQ(g.rotate_toward(0.0005f, 0), g);
}

TEST(Guides, PointHitsBeatLineHitsAndNearerLinesWin) {
  GuideState st;
  st.guides = {{100, 100, 0.0f}, {300, 102, 0.0f}};
  // The pointer on the later guide's point and 2 points from the earlier's line: the point wins (turning).
  GuideInput in = guide_input({318, 120});
  in.drag_started = in.button_down = true;
  guides_interact(st, in);
  EXPECT_EQ(st.drag, GuideDrag::Rotate);
  EXPECT_EQ(st.drag_index, 1u);
  // Two line hits: the nearer; on a tie the earlier.
  st = {};
  st.guides = {{100, 100, 0.0f}, {500, 103, 0.0f}};
  in = guide_input({218, 119});
  in.drag_started = in.button_down = true;
  guides_interact(st, in);
  EXPECT_EQ(st.drag_index, 0u);
  st = {};
  st.guides = {{100, 100, 0.0f}, {500, 104, 0.0f}};
  in = guide_input({218, 120});
  in.drag_started = in.button_down = true;
  guides_interact(st, in);
  EXPECT_EQ(st.drag_index, 0u);
  st = {};
  st.guides = {{100, 100, 0.0f}, {500, 103, 0.0f}};
  in = guide_input({218, 121});
  in.drag_started = in.button_down = true;
  guides_interact(st, in);
  EXPECT_EQ(st.drag_index, 1u);
}

TEST(Guides, DrawnWhereTheyCrossTheCanvas) {
  const RectF r{0, 0, 100, 50};
  auto seg = clip_line_to_rect({-1000, 25}, {1, 0}, r);
  ASSERT_TRUE(seg);
  EXPECT_FLOAT_EQ(seg->first.x, 0);
  EXPECT_FLOAT_EQ(seg->second.x, 100);
  EXPECT_FALSE(clip_line_to_rect({50, 80}, {1, 0}, r));  // misses the canvas
  Headless h;
  GuideState st;
  st.guides = {{5000, 50, static_cast<float>(M_PI / 2)}, {10, 10, 0}};  // far outside, and inside
  GuideInput in = guide_input({700, 600});
  in.move_tool = false;
  h.frame([&](ImDrawList* dl) { draw_guides(dl, st, in); });
  const Box line = bounds(h.at(IM_COL32(240, 166, 58, 191)));
  EXPECT_NEAR(line.x0, 18, 0.6f);
  EXPECT_NEAR(line.x1, 818, 0.6f);
  EXPECT_NEAR(line.y0, 28, 1.6f);
  // Hidden guides draw nothing.
  in.hidden = true;
  h.frame([&](ImDrawList* dl) { draw_guides(dl, st, in); });
  EXPECT_EQ(h.vertices(), 0);
}

}  // namespace
