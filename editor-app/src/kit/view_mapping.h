#pragma once
// The canvas's geometry: where the image lies on the screen for a zoom and pan, the fit, zooming about a
// point, the visible part of the document, and how the screen texture maps onto its source. Plain values in,
// plain values out, so the frame code and the tests share them.
#include <cstdint>
#include <optional>
#include <utility>

struct Vec2f {
  float x = 0.0f, y = 0.0f;
  bool operator==(const Vec2f&) const = default;
};

struct RectF {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  Vec2f centre() const { return {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f}; }
  bool contains(Vec2f p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  bool operator==(const RectF&) const = default;
};

// Document pixels, ends exclusive.
struct DocRect {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const DocRect&) const = default;
};

// Halves away from zero.
float round_half_away(float v);

// The physical-pixel snap of the canvas: never below half a pixel per point.
inline float snap_scale(float pixels_per_point) { return pixels_per_point > 0.5f ? pixels_per_point : 0.5f; }

// The screen point of image pixel (0, 0), snapped to whole physical pixels.
Vec2f image_origin(RectF canvas, Vec2f pan, float zoom, uint64_t width, uint64_t height, float pixels_per_point);

// The zoom of a fit: 24 points of margin on each side, between 1 % and 400 %.
float fit_zoom(float canvas_width, float canvas_height, uint64_t width, uint64_t height);

// The zoom limits for a display scale (1 % to 3200 % in physical pixels).
std::pair<float, float> zoom_limits(float pixels_per_point);

struct ZoomPan {
  float zoom = 1.0f;
  Vec2f pan;
};
// The new zoom (clamped) and the pan that keeps the image point under (x, y) where it is.
ZoomPan zoom_about(ZoomPan view, RectF canvas, uint64_t width, uint64_t height, float pixels_per_point,
                   float new_zoom, float x, float y);

// The longer side reduced copies are built to for a canvas of this size.
uint64_t reduced_side_for_canvas(float canvas_width, float canvas_height, float display_scale);

// The part of the document that the screen shows.
struct VisibleArea {
  bool valid = false;
  DocRect rect;
  float scale = 0.0f;  // physical pixels per document pixel
};
VisibleArea visible_area(RectF image, RectF clip, Vec2f origin, float zoom, float pixels_per_point,
                         uint64_t width, uint64_t height);

// The screen texture of a visible area: its target rectangle in physical pixels and where it samples its
// source (scale s and origin (ox, oy) of the source relative to the document).
struct ScreenMapping {
  int64_t left = 0, top = 0;
  uint64_t width = 1, height = 1;
  double source_x = 0.0, source_y = 0.0;
  double step = 1.0;
  RectF target_points;  // the target rectangle back in points
  bool operator==(const ScreenMapping&) const = default;
};
ScreenMapping screen_mapping(RectF visible_screen, Vec2f origin, float zoom, float pixels_per_point,
                             double source_scale, double source_ox, double source_oy);

// The view shows more detail than the reduced copy holds.
bool zoomed_in(bool view_valid, float view_scale, float reduced_scale);

// The wheel: zoom factor of a scroll with the command modifier held.
float wheel_zoom_factor(float vertical_scroll_points);
