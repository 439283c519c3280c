// Transform Perspective apart from its window: where a session starts after an earlier correction, whether
// Apply has anything to do, the upright solve of each mode on photos with lines at known angles, Reset, and
// the guides drawn, moved and removed on the canvas through recorded pointer frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "features/perspective/perspective_guides.h"
#include "features/perspective/perspective_logic.h"
#include "features/perspective/perspective_source.h"
#include "document/document.h"
#include "document/perspective_apply.h"
#include "perspective/homography.h"
#include "perspective/perspective_cache.h"

namespace {

using namespace perspui;

constexpr double DEG = 0.017453292519943295;

// White with black lines 3 px wide through the points (cx + offset, cy), turned by `degrees` from vertical.
std::vector<uint8_t> lined_picture(uint64_t w, uint64_t h, double degrees) {
  std::vector<uint8_t> px(w * h * 4, 255);
  const double s = std::sin(degrees * DEG), c = std::cos(degrees * DEG);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const double dx = double(x) + 0.5 - double(w) / 2, dy = double(y) + 0.5 - double(h) / 2;
      for (const double off : {-120.0, -60.0, 0.0, 60.0, 120.0})
        if (std::abs((dx - off) * c - dy * s) < 1.5) {
          uint8_t* p = &px[(y * w + x) * 4];
          p[0] = p[1] = p[2] = 0;
        }
    }
  return px;
}

PerspectiveState state_of(uint64_t w, uint64_t h, std::vector<uint8_t> picture = {}) {
  if (picture.empty()) picture.assign(w * h * 4, 128);
  const Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(w, h, Rgba16{}), "p");
  return open_state(d, std::move(picture), w, h);
}

Document document(uint64_t w, uint64_t h) {
  return Document::new_with_layer(RasterRgba16::filled_rgba16(w, h, Rgba16{30000, 20000, 10000, 65535}), "p");
}

PerspectiveSettings tilted(float vertical) {
  PerspectiveSettings s;
  s.params.vertical = vertical;
  s.mode = PerspectiveMode::Off;
  return s;
}

// Pointer frames of the canvas at origin (10, 20) and the zoom.
struct Pointer {
  float zoom = 1.0f;
  Vec2f origin{10.0f, 20.0f};
  CanvasInput base() const {
    CanvasInput in;
    in.hovered = true;
    in.origin = origin;
    in.zoom = zoom;
    return in;
  }
  Vec2f screen(Vec2f image) const { return {origin.x + zoom * image.x, origin.y + zoom * image.y}; }
  // A drag from one image point to another, as the canvas reports it: started, moved, stopped.
  void drag(PerspectiveState& s, std::optional<GuideDrag>& d, Vec2f from, Vec2f to, bool alt = false) const {
    CanvasInput start = base();
    start.drag_started = start.dragged = start.held = true;
    start.press_origin = screen(from);
    start.pointer = screen({(from.x + to.x) / 2, (from.y + to.y) / 2});
    start.alt = alt;
    guide_frame(s, d, start);
    CanvasInput stop = base();
    stop.drag_stopped = true;
    stop.pointer = screen(to);
    stop.press_origin = screen(from);
    stop.alt = alt;
    guide_frame(s, d, stop);
  }
  GuideCursor hover(PerspectiveState& s, std::optional<GuideDrag>& d, Vec2f image, bool alt = false) const {
    CanvasInput in = base();
    in.hover = in.pointer = screen(image);
    in.alt = alt;
    return guide_frame(s, d, in);
  }
  void alt_click(PerspectiveState& s, std::optional<GuideDrag>& d, Vec2f image) const {
    CanvasInput in = base();
    in.clicked = true;
    in.alt = true;
    in.pointer = in.hover = screen(image);
    guide_frame(s, d, in);
  }
};

// A guide's end in document pixels of the uncorrected 400 x 300 document.
Vec2f end_px(const PerspectiveState& s, size_t g, int end) {
  const double r = std::hypot(400.0, 300.0) / 2;
  return {float(s.settings.guides[g][end * 2] * r + 200.0), float(s.settings.guides[g][end * 2 + 1] * r + 150.0)};
}

}  // namespace

TEST(PerspectiveApplyDecision, OnlyARealChangeReachesTheDocument) {
  Document plain = document(200, 150);
  EXPECT_FALSE(settings_to_apply(plain, neutral_settings()));
  PerspectiveSettings fill_off = neutral_settings();
  fill_off.params.fill = false;  // fill alone corrects nothing
  EXPECT_FALSE(settings_to_apply(plain, fill_off));
  ASSERT_TRUE(settings_to_apply(plain, tilted(30)));

  // After a correction: the same settings, mode and guides again are nothing; a new guide, another mode or
  // neutral settings (taking the correction back) are a change.
  Document corrected = document(200, 150);
  PerspectiveSettings done = tilted(30);
  done.guides.push_back({-0.2, -0.3, -0.2, 0.3});
  ASSERT_TRUE(apply_perspective(corrected, done));
  EXPECT_FALSE(settings_to_apply(corrected, done));
  PerspectiveSettings more_guides = done;
  more_guides.guides.push_back({0.2, -0.3, 0.25, 0.3});
  EXPECT_TRUE(settings_to_apply(corrected, more_guides));
  PerspectiveSettings other_mode = done;
  other_mode.mode = PerspectiveMode::Guided;
  EXPECT_TRUE(settings_to_apply(corrected, other_mode));
  EXPECT_TRUE(settings_to_apply(corrected, neutral_settings()));

  // A correction made for another size is forgotten: neutral settings are nothing again.
  corrected.width = 150;
  corrected.height = 200;
  EXPECT_FALSE(settings_to_apply(corrected, neutral_settings()));
  EXPECT_EQ(remembered_correction(corrected), nullptr);
}

TEST(PerspectiveOpen, RestoresTheLastCorrectionAndShowsThePictureBeforeIt) {
  const uint64_t w = 240, h = 180;
  // A smooth ramp, so that resampling twice stays close.
  RasterRgba16 ramp = RasterRgba16::filled_rgba16(w, h, Rgba16{});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      ramp.pixel_mut(x, y) = Rgba16{uint16_t(x * 257), uint16_t(y * 257), uint16_t((x + y) / 2 * 257), 65535};
  Document d = Document::new_with_layer(ramp, "p");
  PerspectiveSettings last = tilted(-40);
  last.params.rotate = 3.0f;
  last.mode = PerspectiveMode::Guided;
  last.guides.push_back({-0.3, -0.4, -0.28, 0.4});
  ASSERT_TRUE(apply_perspective(d, last));

  const std::vector<uint8_t> shown = display_picture(d);
  const PerspectiveState s = open_state(d, source_picture(d, d, nullptr), w, h);
  EXPECT_EQ(s.settings, last);
  EXPECT_TRUE(s.grid);
  EXPECT_FALSE(s.no_lines);
  EXPECT_FALSE(s.segments);
  // The remembered settings over the source give back what the document shows (inside the frame, where
  // both resamplings have neighbours).
  const std::vector<uint8_t> again = preview_image(s.source, w, h, s.settings.params);
  double diff = 0;
  int n = 0;
  for (uint64_t y = h / 4; y < 3 * h / 4; ++y)
    for (uint64_t x = w / 4; x < 3 * w / 4; ++x)
      for (int c = 0; c < 3; ++c, ++n) diff += std::abs(int(again[(y * w + x) * 4 + c]) - int(shown[(y * w + x) * 4 + c]));
  EXPECT_LT(diff / n, 1.5);
  EXPECT_NE(s.source, shown);

  // The same document at another size (a canvas change since): neutral, Off, no guides, the picture as it is.
  Document resized = d;
  resized.width = h;
  resized.height = w;
  const PerspectiveState neutral = open_state(resized, source_picture(resized, d, nullptr), w, h);
  PerspectiveSettings fresh = neutral_settings();
  fresh.params.content = photo_area(resized);
  EXPECT_EQ(neutral.settings, fresh);
  EXPECT_EQ(neutral.source, shown);
}

TEST(PerspectiveFill, AfterCanvasSizeTheFrameShowsOnlyThePhoto) {
  // A dark photo of 200 x 150 put at (30, 20) in a 260 x 190 canvas, its margins white on a layer of their own or
  // left transparent.
  const uint64_t pw = 200, ph = 150, W = 260, H = 190;
  const std::array<double, 4> want{31.0 / W, 21.0 / H, 229.0 / W, 169.0 / H};
  const struct {
    const char* what;
    bool white, twice;
  } cases[] = {{"white margins", true, false}, {"transparent margins", false, false}, {"white twice", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool white = c.white;
    RasterRgba16 photo = RasterRgba16::filled_rgba16(pw, ph, Rgba16{});
    for (uint64_t y = 0; y < ph; ++y)
      for (uint64_t x = 0; x < pw; ++x) photo.pixel_mut(x, y) = Rgba16{uint16_t(x * 100), uint16_t(y * 100), 9000, 65535};
    Document d = Document::new_with_layer(photo, "photo");
    if (c.twice) {
      d.resize_canvas(240, 170, 20, 10, CanvasFill{white, {1, 1, 1, 1}}, "Canvas");
      d.resize_canvas(W, H, 10, 10, CanvasFill{white, {1, 1, 1, 1}}, "Canvas 2");
    } else {
      d.resize_canvas(W, H, 30, 20, CanvasFill{white, {1, 1, 1, 1}}, "Canvas");
    }
    ASSERT_EQ(d.layers.size(), white ? (c.twice ? 3u : 2u) : 1u);
    const Layer& shown = d.layers.back();
    const std::array<double, 4> area = photo_area(d);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(area[i], want[i], 1e-12) << i;

    const std::vector<uint8_t> source = display_picture(d);
    PerspectiveState s = open_state(d, source, W, H);
    EXPECT_EQ(s.settings.params.content, area);
    s.settings.params.vertical = 40;  // the tilt that opened wedges in the lower corners
    ASSERT_TRUE(s.settings.params.fill);
    // The preview: no pixel of the margin's white (the photo's blue is 9000 / 65535) and none transparent.
    const std::vector<uint8_t> preview = preview_image(source, W, H, s.settings.params);
    ASSERT_EQ(preview.size(), W * H * 4);
    size_t margin_in_preview = 0;
    for (size_t i = 0; i < W * H; ++i)
      if (preview[i * 4 + 3] < 255 || preview[i * 4 + 2] > 100) ++margin_in_preview;
    EXPECT_EQ(margin_in_preview, 0u);
    // The document: every pixel of the photo's layer opaque, the margin layers empty everywhere.
    const PerspectiveSettings applied = *settings_to_apply(d, s.settings);
    ASSERT_TRUE(apply_perspective(d, applied));
    size_t uncovered = 0, margin = 0;
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) {
        if (shown.pixels()->pixel_at(x, y).a != 65535) ++uncovered;
        for (size_t i = 0; i + 1 < d.layers.size(); ++i)
          if (d.layers[i].pixels()->pixel_at(x, y).a != 0) ++margin;
      }
    EXPECT_EQ(uncovered, 0u);
    EXPECT_EQ(margin, 0u);
    // The stored correction keeps the area, so that opening again shows the same fill.
    ASSERT_NE(remembered_correction(d), nullptr);
    EXPECT_EQ(open_state(d, source, W, H).settings.params.content, area);
  }
}

TEST(PerspectiveFill, ThePhotosAreaIsTheWholeCanvasWithoutMargins) {
  const RasterRgba16 grey = RasterRgba16::filled_rgba16(80, 60, Rgba16{30000, 30000, 30000, 65535});
  const std::array<double, 4> whole{0, 0, 1, 1};
  EXPECT_EQ(photo_area(Document::new_with_layer(grey, "plain")), whole);
  // One-colour layers without a hole are photos too: a solid background under a smaller layer.
  Document backed = Document::new_with_layer(grey, "background");
  RasterRgba16 small = RasterRgba16::filled_rgba16(80, 60, Rgba16{});
  small.pixel_mut(40, 30) = Rgba16{1, 2, 3, 65535};
  backed.add_layer("dot", small);
  EXPECT_EQ(photo_area(backed), whole);
  // A one-colour shape on transparency without a hole is no margin; a hidden layer shows nothing.
  Document hidden = Document::new_with_layer(small, "dot");
  hidden.add_layer("hidden", grey);
  hidden.layers[1].visible = false;
  const std::array<double, 4> dot = photo_area(hidden);
  EXPECT_NEAR(dot[0], 40.0 / 80, 1e-12);
  EXPECT_NEAR(dot[2], 41.0 / 80, 1e-12);
}

TEST(PerspectiveSolve, ModesFromLinesAtKnownAnglesAndWithoutLines) {
  // Five lines turned 5 degrees: Level turns them upright and keeps the tilt at 0.
  PerspectiveState s = state_of(400, 300, lined_picture(400, 300, 5.0));
  s.settings.params.vertical = 12.0f;  // the manual part is never touched by a solve
  s.settings.mode = PerspectiveMode::Level;
  solve(s);
  ASSERT_TRUE(s.segments);
  EXPECT_GE(s.segments->size(), 3u);
  EXPECT_FALSE(s.no_lines);
  const auto& a = s.settings.params.upright;
  EXPECT_NEAR(std::abs(a[2]), 5.0 * DEG, 1.0 * DEG);
  EXPECT_EQ(a[0], 0.0);
  EXPECT_FLOAT_EQ(s.settings.params.vertical, 12.0f);
  const Homography m = perspective::rotation_homography(a);
  for (const auto& seg : *s.segments) {
    const auto p = perspective::map_point(m, seg.x0, seg.y0), q = perspective::map_point(m, seg.x1, seg.y1);
    ASSERT_TRUE(p && q);
    EXPECT_LT(std::abs(q->first - p->first) / std::abs(q->second - p->second), 0.02);
  }
  // The lines are searched once: Full only solves again over the same list.
  const std::vector<perspective::LineSegment> kept = {s.segments->front()};
  s.segments = kept;
  s.settings.mode = PerspectiveMode::Full;
  solve(s);
  ASSERT_EQ(s.segments->size(), 1u);

  // Off and Guided without guides: angles 0.
  for (const PerspectiveMode m2 : {PerspectiveMode::Off, PerspectiveMode::Guided}) {
    s.settings.mode = m2;
    solve(s);
    EXPECT_EQ(s.settings.params.upright, (std::array<double, 3>{0, 0, 0}));
  }

  // A flat photo: Auto finds nothing, shows the hint and leaves the angles at 0; Guided clears the hint.
  PerspectiveState flat = state_of(300, 200);
  flat.settings.mode = PerspectiveMode::Auto;
  solve(flat);
  EXPECT_TRUE(flat.no_lines);
  EXPECT_EQ(flat.settings.params.upright, (std::array<double, 3>{0, 0, 0}));
  flat.settings.mode = PerspectiveMode::Guided;
  solve(flat);
  EXPECT_FALSE(flat.no_lines);

  // Reset in Guided mode: Off, no guides, neutral sliders, fill on.
  flat.settings.guides.push_back({0, -0.3, 0.05, 0.3});
  flat.settings.params.fill = false;
  flat.settings.params.scale = 140.0f;
  flat.no_lines = true;
  flat.settings.params.content = {0.1, 0.2, 0.9, 0.8};
  reset(flat);
  EXPECT_EQ(flat.settings.params.content, (std::array<double, 4>{0.1, 0.2, 0.9, 0.8})) << "the photo's area stays";
  flat.settings.params.content = neutral_settings().params.content;
  EXPECT_EQ(flat.settings, neutral_settings());
  EXPECT_TRUE(flat.settings.params.fill);
  EXPECT_FALSE(flat.no_lines);
}

TEST(PerspectiveGuides, DrawnMovedReplacedAndRemoved) {
  PerspectiveState s = state_of(400, 300);
  s.settings.mode = PerspectiveMode::Auto;
  s.no_lines = true;
  std::optional<GuideDrag> d;
  const Pointer p;
  // A guide drawn in Auto: stored with its press point as end 0, mode Guided, hint gone, angles solved.
  p.drag(s, d, {100, 50}, {110, 250});
  ASSERT_EQ(s.settings.guides.size(), 1u);
  EXPECT_FALSE(d);
  EXPECT_EQ(s.settings.mode, PerspectiveMode::Guided);
  EXPECT_FALSE(s.no_lines);
  EXPECT_NEAR(end_px(s, 0, 0).x, 100.0f, 1e-3);
  EXPECT_NEAR(end_px(s, 0, 1).y, 250.0f, 1e-3);
  EXPECT_NE(s.settings.params.upright[2], 0.0);
  // Three more and a fifth: the first goes.
  p.drag(s, d, {300, 40}, {290, 260});
  p.drag(s, d, {50, 20}, {350, 30});
  p.drag(s, d, {60, 280}, {340, 270});
  ASSERT_EQ(s.settings.guides.size(), 4u);
  const auto four = s.settings.guides;
  p.drag(s, d, {200, 60}, {205, 240});
  ASSERT_EQ(s.settings.guides.size(), 4u);
  EXPECT_EQ(s.settings.guides[0], four[1]);
  EXPECT_EQ(s.settings.guides[2], four[3]);
  EXPECT_NE(s.settings.guides[3], four[3]);

  // The hover: a grab hand within 10 of an end, with Alt the not-allowed sign within 6 of a guide, else the
  // crosshair. The nearest end is grabbed; it keeps its slot and the other end stays where it was.
  // The correction moved the ends on the screen: they are looked up there.
  const auto h = guide_handles(s, p.origin, p.zoom);
  ASSERT_EQ(h.size(), 8u);
  const Vec2f e1 = {(h[1].screen.x - p.origin.x) / p.zoom, (h[1].screen.y - p.origin.y) / p.zoom};
  EXPECT_EQ(p.hover(s, d, {e1.x + 6, e1.y + 6}), GuideCursor::Grab);
  EXPECT_EQ(p.hover(s, d, {e1.x + 8, e1.y + 8}), GuideCursor::Crosshair);
  const Vec2f mid0 = {(h[0].screen.x + h[1].screen.x) / 2 - p.origin.x + 5, (h[0].screen.y + h[1].screen.y) / 2 - p.origin.y};
  EXPECT_EQ(p.hover(s, d, mid0, true), GuideCursor::NotAllowed);
  EXPECT_EQ(p.hover(s, d, mid0, false), GuideCursor::Crosshair);
  const auto before = s.settings.guides;
  p.drag(s, d, {e1.x + 3, e1.y - 2}, {e1.x - 30, e1.y - 20});
  ASSERT_EQ(s.settings.guides.size(), 4u);
  EXPECT_NEAR(s.settings.guides[0][0], before[0][0], 1e-6);
  EXPECT_NEAR(s.settings.guides[0][1], before[0][1], 1e-6);
  EXPECT_GT(std::abs(s.settings.guides[0][2] - before[0][2]), 0.01);
  EXPECT_EQ(s.settings.guides[1], before[1]);

  // Alt-click on a guide removes it and solves again; elsewhere nothing happens. The last one removed leaves
  // Guided on with angles 0.
  p.alt_click(s, d, {5, 5});
  EXPECT_EQ(s.settings.guides.size(), 4u);
  while (!s.settings.guides.empty()) {
    const auto hs = guide_handles(s, p.origin, p.zoom);
    ASSERT_GE(hs.size(), 2u);
    const size_t n = s.settings.guides.size();
    p.alt_click(s, d, {(hs[0].screen.x + hs[1].screen.x) / 2 - p.origin.x, (hs[0].screen.y + hs[1].screen.y) / 2 - p.origin.y});
    ASSERT_EQ(s.settings.guides.size(), n - 1);
  }
  EXPECT_EQ(s.settings.mode, PerspectiveMode::Guided);
  EXPECT_EQ(s.settings.params.upright, (std::array<double, 3>{0, 0, 0}));
}

TEST(PerspectiveGuides, ShortDragsZoomAndPointsWithoutImage) {
  PerspectiveState s = state_of(400, 300);
  std::optional<GuideDrag> d;
  // 8 image pixels: too short at zoom 1 (a click-sized drag), long enough at zoom 2.
  Pointer p;
  p.drag(s, d, {100, 100}, {100, 108});
  EXPECT_TRUE(s.settings.guides.empty());
  EXPECT_EQ(s.settings.mode, PerspectiveMode::Off);
  p.zoom = 2.0f;
  p.drag(s, d, {100, 100}, {100, 108});
  EXPECT_EQ(s.settings.guides.size(), 1u);

  // Under a steep tilt, points far above the picture have no uncorrected position: an end dragged there
  // leaves the guide as it was.
  s.settings.params.upright = {0.7, 0, 0};
  p.zoom = 1.0f;
  std::optional<Vec2f> nowhere;
  for (float y = 200; y < 20000 && !nowhere; y += 50)
    for (const float sign : {-1.0f, 1.0f})
      if (!nowhere && !unmap_canvas_point(s.settings.params, 400, 300, {200, 150 + sign * y}))
        nowhere = Vec2f{200, 150 + sign * y};
  ASSERT_TRUE(nowhere);
  const auto h = guide_handles(s, p.origin, p.zoom);
  ASSERT_EQ(h.size(), 2u);
  const auto kept = s.settings.guides;
  p.drag(s, d, {(h[1].screen.x - p.origin.x), (h[1].screen.y - p.origin.y)}, *nowhere);
  EXPECT_EQ(s.settings.guides, kept);

  // Pointer positions that are no numbers: nothing stored, no drag left over, no crash.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  CanvasInput in = p.base();
  in.drag_started = in.dragged = in.held = true;
  in.press_origin = Vec2f{nan, 5.0f};
  in.pointer = Vec2f{nan, nan};
  in.hover = Vec2f{nan, nan};
  EXPECT_EQ(guide_frame(s, d, in), GuideCursor::Crosshair);
  EXPECT_FALSE(d);
  in.press_origin = Vec2f{50, 50};
  guide_frame(s, d, in);
  ASSERT_TRUE(d);
  CanvasInput stop = p.base();
  stop.drag_stopped = true;
  stop.pointer = Vec2f{nan, std::numeric_limits<float>::infinity()};
  guide_frame(s, d, stop);
  EXPECT_FALSE(d);
  EXPECT_EQ(s.settings.guides, kept);
  in.zoom = nan;
  guide_frame(s, d, in);
  EXPECT_FALSE(d);
  EXPECT_EQ(s.settings.guides, kept);
}
