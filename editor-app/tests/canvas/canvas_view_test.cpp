// The canvas's geometry: image origin, fit, zoom about a point, visible rectangle, the screen texture's
// mapping, and the gestures that only need numbers (brush sizing, the divider, the effective tool).
#include <gtest/gtest.h>

#include <cmath>

#include "canvas/canvas.h"
#include "canvas/canvas_cursor.h"
#include "canvas/compare.h"
#include "kit/view_mapping.h"
#include "parts/brush_sizing.h"

namespace {

TEST(CanvasMapping, OriginIsSnappedToPhysicalPixels) {
  // Canvas 0..1001 wide: its centre 500.5; a 100-pixel image at zoom 1 starts at 450.5, rounded to 451 at one
  // pixel per point, to 450.5 at two (a whole physical pixel), and halves round away from zero.
  const RectF canvas{0, 0, 1001, 800};
  EXPECT_EQ(image_origin(canvas, {0, 0}, 1.0f, 100, 100, 1.0f), (Vec2f{451.0f, 350.0f}));
  EXPECT_EQ(image_origin(canvas, {0, 0}, 1.0f, 100, 100, 2.0f), (Vec2f{450.5f, 350.0f}));
  // Below half a pixel per point the snap scale stays 0.5: origins land on even points.
  EXPECT_EQ(image_origin(canvas, {0, 0}, 1.0f, 100, 100, 0.25f), (Vec2f{450.0f, 350.0f}));
  EXPECT_EQ(image_origin(canvas, {-0.5f, 0}, 1.0f, 101, 100, 1.0f), (Vec2f{450.0f, 350.0f}));
}

TEST(CanvasMapping, FitLeavesMarginsAndStaysWithinLimits) {
  struct Case {
    float cw, ch;
    uint64_t w, h;
    float zoom;
  } cases[] = {
      {1048, 848, 2000, 1000, 0.5f},  // width decides: (1048 - 48) / 2000
      {1048, 548, 1000, 1000, 0.5f},  // height decides
      {2000, 2000, 100, 100, 4.0f},   // never beyond 400 %
      {48, 500, 1000, 1000, 0.01f},   // no room: the lower bound, not zero or negative
      {30, 500, 1000, 1000, 0.01f},
      {0, 500, 1000, 1000, 1.0f},     // a canvas of no width
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(fit_zoom(c.cw, c.ch, c.w, c.h), c.zoom) << c.cw << " " << c.ch;
}

TEST(CanvasMapping, ZoomAboutAPointKeepsThatImagePointAndRoundTrips) {
  const RectF canvas{10, 20, 1210, 820};
  const uint64_t w = 3000, h = 2000;
  ZoomPan v{0.25f, {13.0f, -7.0f}};
  auto image_point = [&](const ZoomPan& z, float x, float y) {
    const Vec2f c = canvas.centre();
    const float ox = c.x + z.pan.x - w * z.zoom / 2, oy = c.y + z.pan.y - h * z.zoom / 2;
    return Vec2f{(x - ox) / z.zoom, (y - oy) / z.zoom};
  };
  const float px = 700.0f, py = 300.0f;
  const Vec2f before = image_point(v, px, py);
  // Two wheel steps of +100 and -100 points with Ctrl.
  ZoomPan in = zoom_about(v, canvas, w, h, 1.0f, v.zoom * wheel_zoom_factor(100.0f), px, py);
  EXPECT_NEAR(in.zoom, 0.25f * std::exp(0.4f), 1e-6);
  const Vec2f mid = image_point(in, px, py);
  EXPECT_NEAR(mid.x, before.x, 1e-3);
  EXPECT_NEAR(mid.y, before.y, 1e-3);
  ZoomPan out = zoom_about(in, canvas, w, h, 1.0f, in.zoom * wheel_zoom_factor(-100.0f), px, py);
  EXPECT_NEAR(out.zoom, v.zoom, 1e-6);
  EXPECT_NEAR(out.pan.x, v.pan.x, 1e-3);
  EXPECT_NEAR(out.pan.y, v.pan.y, 1e-3);
}

TEST(CanvasMapping, ZoomLimitsFollowPixelsPerPoint) {
  EXPECT_EQ(zoom_limits(1.0f), std::make_pair(0.01f, 32.0f));
  EXPECT_EQ(zoom_limits(2.0f), std::make_pair(0.005f, 16.0f));
  EXPECT_EQ(zoom_limits(0.25f), std::make_pair(0.02f, 64.0f));  // snap scale 0.5
  const RectF canvas{0, 0, 100, 100};
  EXPECT_FLOAT_EQ(zoom_about({1, {}}, canvas, 10, 10, 2.0f, 1000.0f, 50, 50).zoom, 16.0f);
  EXPECT_FLOAT_EQ(zoom_about({1, {}}, canvas, 10, 10, 2.0f, 0.0f, 50, 50).zoom, 0.005f);
}

TEST(CanvasMapping, ReducedSideFollowsTheCanvasWithinItsRange) {
  EXPECT_EQ(reduced_side_for_canvas(1200, 800, 1.0f), 2560u);
  EXPECT_EQ(reduced_side_for_canvas(1500, 900, 2.0f), 3000u);
  EXPECT_EQ(reduced_side_for_canvas(3000, 900, 2.0f), 4096u);
  EXPECT_EQ(reduced_side_for_canvas(-5, -5, 1.0f), 2560u);
  EXPECT_EQ(reduced_side_for_canvas(1e30f, 1, 1e10f), 4096u);
}

TEST(CanvasMapping, VisibleAreaOfTheDocument) {
  // A 1000 x 800 image at zoom 0.5 from (100, 50): the clip shows screen 300..500 x 100..250.
  const Vec2f o{100, 50};
  const RectF image{100, 50, 600, 450};
  VisibleArea v = visible_area(image, {300, 100, 500, 250}, o, 0.5f, 1.5f, 1000, 800);
  ASSERT_TRUE(v.valid);
  EXPECT_EQ(v.rect, (DocRect{400, 100, 800, 400}));
  EXPECT_FLOAT_EQ(v.scale, 0.75f);
  // Partial pixels widen outward: floor at the start, ceiling at the end; clamped to the document.
  v = visible_area(image, {100.3f, 50.3f, 599.9f, 900}, o, 0.5f, 1.0f, 1000, 800);
  EXPECT_EQ(v.rect, (DocRect{0, 0, 1000, 800}));
  // Scrolled away entirely: not valid, no scale.
  v = visible_area(image, {700, 500, 900, 700}, o, 0.5f, 1.0f, 1000, 800);
  EXPECT_FALSE(v.valid);
  EXPECT_EQ(v.scale, 0.0f);
}

TEST(CanvasMapping, ScreenTextureMapping) {
  // 100 x 100 points pixel-aligned at 1.5 pixels per point: 150 x 150 pixels.
  ScreenMapping m = screen_mapping({10, 20, 110, 120}, {10, 20}, 1.0f, 1.5f, 1.0, 0, 0);
  EXPECT_EQ(m.left, 15);
  EXPECT_EQ(m.top, 30);
  EXPECT_EQ(m.width, 150u);
  EXPECT_EQ(m.height, 150u);
  EXPECT_DOUBLE_EQ(m.source_x, 0.0);
  EXPECT_DOUBLE_EQ(m.step, 1.0 / 1.5);
  // 0.1 pixels per point counts as 0.25.
  m = screen_mapping({0, 0, 100, 100}, {0, 0}, 1.0f, 0.1f, 1.0, 0, 0);
  EXPECT_EQ(m.width, 25u);
  EXPECT_DOUBLE_EQ(m.step, 4.0);
  // The reduced view at a quarter scale, image origin left of the screen: the source origin is in reduced
  // pixels; the canvas composite placed at (64, 32) subtracts its origin.
  m = screen_mapping({0, 0, 200, 100}, {-100, -40}, 2.0f, 1.0f, 0.25, 0, 0);
  EXPECT_DOUBLE_EQ(m.source_x, 0.25 * 50.0);
  EXPECT_DOUBLE_EQ(m.source_y, 0.25 * 20.0);
  EXPECT_DOUBLE_EQ(m.step, 0.125);
  m = screen_mapping({0, 0, 200, 100}, {-100, -40}, 2.0f, 1.0f, 1.0, 64, 32);
  EXPECT_DOUBLE_EQ(m.source_x, 50.0 - 64);
  EXPECT_DOUBLE_EQ(m.source_y, 20.0 - 32);
  // A target never shrinks below one pixel.
  m = screen_mapping({5, 5, 5, 5}, {0, 0}, 1.0f, 1.0f, 1.0, 0, 0);
  EXPECT_EQ(m.width, 1u);
  EXPECT_EQ(m.height, 1u);
}

TEST(CanvasMapping, ZoomedInOnlyBeyondTwoPercent) {
  EXPECT_FALSE(zoomed_in(true, 0.25f * 1.02f, 0.25f));
  EXPECT_TRUE(zoomed_in(true, 0.25f * 1.021f, 0.25f));
  EXPECT_FALSE(zoomed_in(false, 10.0f, 0.25f));
}

TEST(CanvasGestures, SpaceGivesTheHandUnlessTextHasTheKeyboard) {
  EXPECT_EQ(effective_tool(ToolId::Brush, true, false), ToolId::Hand);
  EXPECT_EQ(effective_tool(ToolId::Brush, true, true), ToolId::Brush);
  EXPECT_EQ(effective_tool(ToolId::Brush, false, false), ToolId::Brush);
}

TEST(CanvasGestures, BrushSizingClampsToEachKindsRange) {
  using B = feature::BrushSizing;
  EXPECT_EQ(brush_sizing_kind(B::QuickSelect), 1);
  EXPECT_EQ(brush_sizing_kind(B::Brush), 0);
  EXPECT_EQ(brush_sizing_kind(B::Liquify), 2);
  EXPECT_EQ(brush_sizing_kind(B::None), 255);
  const ImVec2 start{500, 500};
  // 40 points right at zoom 2: 100 px -> (200 + 80) / 2 = 140; 80 points up adds half the hardness.
  SizingResult r = brush_sizing_change(0, 100, 0.25f, 2.0f, start, {540, 420});
  EXPECT_FLOAT_EQ(r.size, 140.0f);
  EXPECT_FLOAT_EQ(r.hardness, 0.75f);
  // Far left and far right, at zoom 4 (the mask brush: 10000 points per unit of the photo's longer side).
  struct Case {
    uint8_t kind;
    float x;
    float size;
  } cases[] = {{0, -1e6f, 1}, {1, -1e6f, 1}, {2, -1e6f, 2}, {3, -1e6f, 0.0005f},
               {0, 1e6f, 2500}, {1, 1e6f, 2500}, {2, 1e6f, 3000}, {3, 1e8f, 0.6f}};
  for (const Case& c : cases) {
    const float scale = c.kind == 3 ? 10000.0f : 4.0f;
    EXPECT_FLOAT_EQ(brush_sizing_change(c.kind, c.kind == 3 ? 0.1f : 50, 1, scale, start, {c.x, 500}).size, c.size)
        << int(c.kind);
  }
  // Whole pixels, halves away from zero: 10.5 becomes 11.
  EXPECT_FLOAT_EQ(brush_sizing_change(0, 10, 1, 1, start, {500.5f, 500}).size, 11.0f);
  // The mask brush keeps feather within 0.0005..1: hardness = 1 - feather.
  EXPECT_FLOAT_EQ(brush_sizing_change(3, 0.1f, 1.0f, 100, start, {500, 0}).hardness, 1.0f - 0.0005f);
}

TEST(CanvasGestures, DividerStaysOnTheImage) {
  EXPECT_FLOAT_EQ(compare_split_from_pointer(-50, 0, 200), 0.0f);
  EXPECT_FLOAT_EQ(compare_split_from_pointer(500, 0, 200), 1.0f);
  EXPECT_FLOAT_EQ(compare_split_from_pointer(0.5f, 0, 0.5f), 0.5f);  // narrower than a point divides by 1
  EXPECT_FLOAT_EQ(compare_divider_x(100, 300, NAN), 100.0f);
  EXPECT_FLOAT_EQ(compare_divider_x(100, 300, 1.0f), 300.0f);
  EXPECT_FLOAT_EQ(compare_divider_x(100, 300, 0.25f), 150.0f);
}

}  // namespace

namespace {

TEST(CanvasBadge, WaitsNineTenthsOfASecondAndNeverShowsAHundred) {
  std::optional<double> since;
  const DocRect vis{0, 0, 5120, 5120};
  EXPECT_FALSE(full_res_badge_text(since, 10.0, false, vis, 8000, 8000, 512, 1, 1));
  EXPECT_EQ(since, 10.0);
  EXPECT_FALSE(full_res_badge_text(since, 10.89, false, vis, 8000, 8000, 512, 1, 1));
  EXPECT_EQ(full_res_badge_text(since, 10.9, false, vis, 8000, 8000, 512, 1, 1),
            "Applying at full resolution\u2026 99%");
  EXPECT_EQ(full_res_badge_text(since, 11.0, true, vis, 8000, 8000, 512, 1, 1),
            "Reduced view: full resolution when you let go");
  // Done: the wait ends, and the next refinement measures its own 0.9 s.
  EXPECT_FALSE(full_res_badge_text(since, 11.1, false, vis, 8000, 8000, 512, 0, 1));
  EXPECT_FALSE(since);
  EXPECT_FALSE(full_res_badge_text(since, 20.0, false, vis, 8000, 8000, 512, 3, 1));
  EXPECT_FALSE(full_res_badge_text(since, 20.5, false, vis, 8000, 8000, 512, 3, 1));
}

TEST(CanvasBadge, OpeningPreviewAndFullScreen) {
  EXPECT_NEAR(opening_preview_scale(1000, 800, 160, 120), 5.95f, 1e-5);
  EXPECT_FLOAT_EQ(opening_preview_scale(10, 10, 160, 120), 0.01f);
  EXPECT_NEAR(full_screen_hint_alpha(2.4), 0.2f, 1e-5);
  EXPECT_FLOAT_EQ(full_screen_hint_alpha(1.0), 1.0f);
  EXPECT_FLOAT_EQ(full_screen_hint_alpha(2.5), 0.0f);
  EXPECT_FLOAT_EQ(full_screen_zoom(1920, 1080, 100, 100), 10.8f);  // beyond 400 % in full screen
}

}  // namespace

TEST(CanvasCursors, OwnShapesAreTwoTonePicturesWithTheirHotSpotsInside) {
  const CanvasCursor own[] = {CanvasCursor::OpenHand, CanvasCursor::ClosedHand, CanvasCursor::ZoomIn,
                              CanvasCursor::ZoomOut,  CanvasCursor::CellCross,  CanvasCursor::Alias,
                              CanvasCursor::ResizeNWSE, CanvasCursor::ResizeNESW, CanvasCursor::Move};
  for (CanvasCursor c : own) {
    const CursorArt* a = own_cursor_art(c);
    ASSERT_NE(a, nullptr) << static_cast<int>(c);
    ASSERT_EQ(a->rgba.size(), static_cast<size_t>(a->width * a->height * 4));
    EXPECT_TRUE(a->hot_x >= 0 && a->hot_x < a->width && a->hot_y >= 0 && a->hot_y < a->height);
    // Black outline and white fill, nothing in between: readable on any photo.
    int black = 0, white = 0;
    for (size_t i = 0; i < a->rgba.size(); i += 4) {
      if (a->rgba[i + 3] == 0) continue;
      EXPECT_EQ(a->rgba[i + 3], 255);
      EXPECT_TRUE(a->rgba[i] == 0 || a->rgba[i] == 255);
      (a->rgba[i] == 0 ? black : white)++;
    }
    EXPECT_GT(black, 10);
    EXPECT_GT(white, 10);
  }
  // The glasses differ only by the plus's upright; the cell cross leaves the picked pixel itself clear.
  EXPECT_NE(own_cursor_art(CanvasCursor::ZoomIn)->rgba, own_cursor_art(CanvasCursor::ZoomOut)->rgba);
  const CursorArt* cell = own_cursor_art(CanvasCursor::CellCross);
  EXPECT_EQ(cell->rgba[(cell->hot_y * cell->width + cell->hot_x) * 4 + 3], 0);
  // The two diagonal arrows are mirror pictures of each other, their hot spots mirrored too.
  const CursorArt* nwse = own_cursor_art(CanvasCursor::ResizeNWSE);
  const CursorArt* nesw = own_cursor_art(CanvasCursor::ResizeNESW);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(nwse->rgba[(y * 16 + x) * 4 + c], nesw->rgba[(y * 16 + 15 - x) * 4 + c]) << x << "," << y;
  EXPECT_EQ(nwse->hot_x, 15 - nesw->hot_x);
  EXPECT_EQ(nwse->hot_y, nesw->hot_y);
  // The toolkit's own shapes are not drawn by the program.
  for (CanvasCursor c : {CanvasCursor::Default, CanvasCursor::Crosshair, CanvasCursor::ResizeNS,
                         CanvasCursor::NotAllowed, CanvasCursor::Hidden})
    EXPECT_EQ(own_cursor_art(c), nullptr);
}

