/*
 * Converts between document pixels, interface points and physical screen pixels with pure
 * functions that keep no state. The image is centred in the canvas and shifted by the pan; its
 * origin, snapped to the physical grid, is what the visible-area and texture mappings take to turn
 * screen positions back into document positions.
 */
#include "kit/view_mapping.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

float round_half_away(float v) { return std::round(v); }

// Snapping happens in physical pixels: at 2 pixels per point an origin of 10.3 becomes 20.6,
// rounds to 21 and returns as 10.5 points.
Vec2f image_origin(RectF canvas, Vec2f pan, float zoom, uint64_t width, uint64_t height, float pixels_per_point) {
  const float p = snap_scale(pixels_per_point);
  const Vec2f c = canvas.centre();
  const float ox = c.x + pan.x - static_cast<float>(width) * zoom / 2.0f;
  const float oy = c.y + pan.y - static_cast<float>(height) * zoom / 2.0f;
  return {round_half_away(ox * p) / p, round_half_away(oy * p) / p};
}

// A 1048 by 848 canvas and a 2000 by 1000 image give min(0.5, 0.8) = 0.5. A canvas without width
// or an empty image gives 1.
float fit_zoom(float canvas_width, float canvas_height, uint64_t width, uint64_t height) {
  if (!(canvas_width > 0.0f) || width == 0 || height == 0) return 1.0f;
  float z = std::min((canvas_width - 48.0f) / static_cast<float>(width),
                     (canvas_height - 48.0f) / static_cast<float>(height));
  // Negated so that NaN, too, ends at the lower limit.
  if (!(z >= 0.01f)) z = 0.01f;
  if (z > 4.0f) z = 4.0f;
  return z;
}

std::pair<float, float> zoom_limits(float pixels_per_point) {
  const float p = snap_scale(pixels_per_point);
  return {0.01f / p, 32.0f / p};
}

ZoomPan zoom_about(ZoomPan view, RectF canvas, uint64_t width, uint64_t height, float pixels_per_point,
                   float new_zoom, float x, float y) {
  const auto [lo, hi] = zoom_limits(pixels_per_point);
  const float z2 = std::clamp(new_zoom, lo, hi);
  const Vec2f c = canvas.centre();
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float z = view.zoom;
  const float old_ox = c.x + view.pan.x - w * z / 2.0f;
  const float old_oy = c.y + view.pan.y - h * z / 2.0f;
  // The image point under (x, y), found with the unsnapped origin; the new pan solves the same
  // equation for the new zoom. view.zoom must not be zero.
  const float ix = (x - old_ox) / z, iy = (y - old_oy) / z;
  ZoomPan out;
  out.zoom = z2;
  out.pan = {x - ix * z2 - c.x + w * z2 / 2.0f, y - iy * z2 - c.y + h * z2 / 2.0f};
  return out;
}

uint64_t reduced_side_for_canvas(float canvas_width, float canvas_height, float display_scale) {
  const uint64_t side = sat_u64(static_cast<double>(std::max(canvas_width, canvas_height) * display_scale));
  return std::clamp<uint64_t>(side, 2560, 4096);
}

VisibleArea visible_area(RectF image, RectF clip, Vec2f origin, float zoom, float pixels_per_point,
                         uint64_t width, uint64_t height) {
  VisibleArea v;
  // Works on the overlap of image and clip. The start is rounded down and the end up, so partly
  // shown pixels count, and both are limited to the document's size. No overlap or a zoom of zero
  // returns an invalid area.
  const float left = std::max(image.x0, clip.x0), right = std::min(image.x1, clip.x1);
  const float top = std::max(image.y0, clip.y0), bottom = std::min(image.y1, clip.y1);
  if (!(zoom > 0.0f) || !(right - left > 0.0f) || !(bottom - top > 0.0f)) return v;
  auto lower = [&](float s, float o, uint64_t limit) {
    return std::min<uint64_t>(limit, sat_u64(std::floor(std::max((s - o) / zoom, 0.0f))));
  };
  auto upper = [&](float s, float o, uint64_t limit) {
    return std::min<uint64_t>(limit, sat_u64(std::max(std::ceil((s - o) / zoom), 0.0f)));
  };
  v.rect = {lower(left, origin.x, width), lower(top, origin.y, height), upper(right, origin.x, width),
            upper(bottom, origin.y, height)};
  v.valid = true;
  v.scale = zoom * pixels_per_point;
  return v;
}

// The target grows outwards to whole physical pixels, and d is document pixels per physical pixel.
// With p = 2, zoom 0.5, origin 5 and a left edge of 10.3: l = 20, d = 1 and dx = 20 - 10 = 10; a
// source scale of 0.5 and offset 0 give source_x = 5.
ScreenMapping screen_mapping(RectF visible_screen, Vec2f origin, float zoom, float pixels_per_point,
                             double source_scale, double source_ox, double source_oy) {
  const float p = pixels_per_point > 0.25f ? pixels_per_point : 0.25f;
  ScreenMapping m;
  const float l = std::floor(visible_screen.x0 * p), t = std::floor(visible_screen.y0 * p);
  const float r = std::ceil(visible_screen.x1 * p), b = std::ceil(visible_screen.y1 * p);
  m.left = static_cast<int64_t>(l);
  m.top = static_cast<int64_t>(t);
  m.width = sat_u64(std::max(r - l, 1.0f));
  m.height = sat_u64(std::max(b - t, 1.0f));
  const double d = 1.0 / (static_cast<double>(zoom) * static_cast<double>(p));
  const double dx = (static_cast<double>(l) - static_cast<double>(origin.x) * p) * d;
  const double dy = (static_cast<double>(t) - static_cast<double>(origin.y) * p) * d;
  m.source_x = source_scale * dx - source_ox;
  m.source_y = source_scale * dy - source_oy;
  m.step = d * source_scale;
  m.target_points = {l / p, t / p, (l + static_cast<float>(m.width)) / p, (t + static_cast<float>(m.height)) / p};
  return m;
}

bool zoomed_in(bool view_valid, float view_scale, float reduced_scale) {
  // The 2 % margin keeps tiny scale differences from counting as zoomed in.
  return view_valid && view_scale > reduced_scale * 1.02f;
}

// The exponential makes opposite scrolls cancel: 100 points give about 1.49, and -100 its inverse.
float wheel_zoom_factor(float vertical_scroll_points) { return std::exp(0.004f * vertical_scroll_points); }
