/*
 * Computes crop frames as plain values: each function takes a frame and returns a new one, and
 * nothing is kept between calls. A frame is a centre, a size and an angle in image pixels and
 * radians, so offsets are first taken along the frame's own axes and then turned by its angle.
 * What crop_hit finds under a press goes into crop_drag together with the frame as it was at the
 * press. The starting frame, handle drags, straightening and the refit all ask crop_aspect for the
 * ratio to hold.
 */
#include "features/crop/crop_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI = 3.14159265f;
constexpr float SNAP = 0.2617994f;         // 15 degrees
constexpr float LEVEL = 0.0008726646f;     // 0.05 degrees: closer to level counts as level

// Gives an angle in [-PI, PI). std::fmod keeps the sign of its first argument, so a negative
// remainder is lifted by a full turn: 3.5 becomes 6.6416, then 0.3584, then -2.7832.
float wrap_angle(float a) {
  float w = std::fmod(a + PI, 2.0f * PI);
  if (w < 0) w += 2.0f * PI;
  return w - PI;
}

std::array<Vec2f, 4> corners(const CropFrame& f) {
  std::array<Vec2f, 4> c;
  const std::array<std::pair<int, int>, 4> at{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
  for (size_t i = 0; i < 4; ++i) {
    const Vec2f d = turned({float(at[i].first) * f.width * 0.5f, float(at[i].second) * f.height * 0.5f}, f.angle);
    c[i] = {f.center_x + d.x, f.center_y + d.y};
  }
  return c;
}

}  // namespace

std::optional<float> crop_aspect(const CropRatio& ratio, uint64_t width, uint64_t height) {
  switch (ratio.tag) {
    case CropRatio::Tag::Free: return std::nullopt;
    case CropRatio::Tag::Original: return float(width) / float(std::max<uint64_t>(height, 1));
    case CropRatio::Tag::Fixed:
      if (ratio.width == 0) return std::nullopt;
      return float(ratio.width) / float(std::max<uint32_t>(ratio.height, 1));
  }
  return std::nullopt;
}

CropFrame initial_crop_frame(const CropRatio& ratio, uint64_t width, uint64_t height) {
  const float W = float(std::max<uint64_t>(width, 1)), H = float(std::max<uint64_t>(height, 1));
  CropFrame f;
  f.center_x = float(width) * 0.5f;
  f.center_y = float(height) * 0.5f;
  f.width = W;
  f.height = H;
  // The side that is too long for the ratio is shortened: 4000 x 3000 gives 3000 x 3000 for 1 : 1
  // and 4000 x 2250 for 16 : 9.
  if (const std::optional<float> r = crop_aspect(ratio, width, height)) {
    if (*r < W / H) f.width = H * *r;
    else f.height = W / *r;
  }
  return f;
}

Vec2f crop_handle_position(const CropFrame& f, const ScreenMap& view, int hx, int hy) {
  const Vec2f d = turned({float(hx) * f.width * 0.5f, float(hy) * f.height * 0.5f}, f.angle);
  return view.to_screen({f.center_x + d.x, f.center_y + d.y});
}

HandleHit crop_hit(const CropFrame& f, const ScreenMap& view, Vec2f screen) {
  std::array<Vec2f, 4> q = corners(f);
  for (Vec2f& p : q) p = view.to_screen(p);
  // In a small frame the handles' circles would cover the whole edge: a 30 point side has them at
  // 0, 15 and 30, each reaching 10 points. Moving therefore goes first here.
  if (std::fmin(f.width, f.height) * view.zoom < 36.0f && inside_quad(q, screen)) return {DragKind::Move};
  // Where two handles are both in reach, the earlier one in HANDLE_ORDER wins, not the nearer one.
  for (auto [hx, hy] : HANDLE_ORDER) {
    const Vec2f h = crop_handle_position(f, view, hx, hy);
    if (std::hypot(h.x - screen.x, h.y - screen.y) <= 10.0f) return {DragKind::Handle, hx, hy};
  }
  return {inside_quad(q, screen) ? DragKind::Move : DragKind::Rotate};
}

CropFrame crop_drag(const CropFrame& f0, HandleHit kind, Vec2f s, Vec2f q, bool shift, const CropRatio& ratio,
                    uint64_t width, uint64_t height) {
  // Every result is worked out from the frame at the press, not from the last one drawn, so
  // rounding and clamping don't add up during a long drag.
  CropFrame f = f0;
  switch (kind.kind) {
    case DragKind::Move:
      f.center_x = f0.center_x + (q.x - s.x);
      f.center_y = f0.center_y + (q.y - s.y);
      return f;
    case DragKind::Rotate: {
      const float cx = f0.center_x, cy = f0.center_y;
      // The difference of two atan2 values can jump by a full turn when the pointer crosses the
      // negative x axis; wrap_angle below takes that out.
      float a = f0.angle + std::atan2(q.y - cy, q.x - cx) - std::atan2(s.y - cy, s.x - cx);
      // Shift snaps the frame's total angle, not the change: 0.7 / SNAP is 2.67, which rounds to 3
      // steps, 45 degrees.
      if (shift) a = std::round(a / SNAP) * SNAP;
      a = wrap_angle(a);
      if (std::fabs(a) < LEVEL) a = 0.0f;
      f.angle = a;
      return f;
    }
    case DragKind::Handle: {
      const int hx = kind.hx, hy = kind.hy;
      // The anchor is the opposite corner, or the middle of the opposite edge when hx or hy is 0.
      const Vec2f an = turned({-float(hx) * f0.width * 0.5f, -float(hy) * f0.height * 0.5f}, f0.angle);
      const Vec2f A{f0.center_x + an.x, f0.center_y + an.y};
      const Vec2f uv = turned({q.x - A.x, q.y - A.y}, -f0.angle);
      // Seen from the anchor along the frame's axes, the pointer's distance is the new size. Past
      // the anchor it turns negative and is held at 1, so the frame can't flip over.
      float w = hx != 0 ? std::fmax(float(hx) * uv.x, 1.0f) : f0.width;
      float h = hy != 0 ? std::fmax(float(hy) * uv.y, 1.0f) : f0.height;
      std::optional<float> r = crop_aspect(ratio, width, height);
      if (!r && shift && hx != 0 && hy != 0) r = f0.width / f0.height;
      if (r && std::isfinite(*r) && *r > 0.0f) {
        if (hx != 0 && hy != 0) {
          // A corner drag shortens the side that is too long, so the frame stays within the
          // pointer's box: 300 x 100 at a ratio of 1.5 becomes 150 x 100.
          if (w / h > *r) w = *r * h;
          else h = w / *r;
        } else if (hx == 0) {
          w = *r * h;
        } else {
          h = w / *r;
        }
      }
      const float limit = 2.0f * std::hypot(float(width), float(height));
      const float longer = std::fmax(w, h);
      if (longer > limit && limit > 0.0f) {
        // One factor for both sides keeps the aspect.
        w *= limit / longer;
        h *= limit / longer;
      }
      w = std::fmax(w, 1.0f);
      h = std::fmax(h, 1.0f);
      // The centre is set from the final size; placed before the limits above, the anchored side
      // would shift.
      const Vec2f c = turned({float(hx) * w * 0.5f, float(hy) * h * 0.5f}, f0.angle);
      f.center_x = A.x + c.x;
      f.center_y = A.y + c.y;
      f.width = w;
      f.height = h;
      return f;
    }
    case DragKind::None: return f0;
  }
  return f0;
}

std::optional<CropFrame> straightened_frame(const CropFrame& cur, Vec2f from, Vec2f to, float zoom, bool untouched,
                                            const CropRatio& ratio, uint64_t width, uint64_t height) {
  const float len = std::hypot(to.x - from.x, to.y - from.y);
  // The negated comparisons turn away NaN lengths as well.
  if (!(len >= 2.0f) || !(len * zoom >= 8.0f)) return std::nullopt;
  // The line's angle folded so that a line near the horizontal or near the vertical levels that axis.
  float deg = std::atan2(to.y - from.y, to.x - from.x) * 57.29578f;
  // First the line's direction is dropped, then the nearer axis is taken: 170 degrees becomes -10,
  // and 80 also becomes -10.
  if (deg > 90.0f) deg -= 180.0f;
  else if (deg <= -90.0f) deg += 180.0f;
  if (deg > 45.0f) deg -= 90.0f;
  else if (deg <= -45.0f) deg += 90.0f;
  float angle = deg / 57.29578f;
  if (std::fabs(angle) < LEVEL) angle = 0.0f;
  const float W = float(std::max<uint64_t>(width, 1)), H = float(std::max<uint64_t>(height, 1));
  float r;
  // An untouched frame follows the setting, or its own shape for Free; one changed by hand keeps
  // its shape.
  if (untouched) r = crop_aspect(ratio, width, height).value_or(cur.width / cur.height);
  else r = cur.width / std::fmax(cur.height, 0.001f);
  if (!(r >= 0.001f)) r = 0.001f;
  CropFrame f;
  if (untouched && angle == 0.0f && std::fabs(r - W / H) < 1e-4f) {
    f.center_x = float(width) * 0.5f;
    f.center_y = float(height) * 0.5f;
    f.width = float(width);
    f.height = float(height);
    return f;
  }
  float cx = W * 0.5f, cy = H * 0.5f;
  if (!untouched) {
    cx = std::clamp(std::isfinite(cur.center_x) ? cur.center_x : cx, 0.0f, W);
    cy = std::clamp(std::isfinite(cur.center_y) ? cur.center_y : cy, 0.0f, H);
  }
  const float m = angle == 0.0f ? 0.0f : 1.0f;  // rotated frames keep a pixel inside the image
  // Half the room around the centre, up to the nearer image edge on each axis.
  const float a = std::fmax(std::fmin(cx, W - cx) - m, 0.5f), b = std::fmax(std::fmin(cy, H - cy) - m, 0.5f);
  const float c = std::fabs(std::cos(angle)), s = std::fabs(std::sin(angle));
  // A frame r * h wide and h high, once turned, spans h * (c * r + s) across and h * (s * r + c)
  // down; the tighter axis sets h. For 4000 x 3000 at 4 : 3 and 10 degrees that is about 3286 x
  // 2465.
  float h = std::fmin(2.0f * a / (c * r + s), 2.0f * b / (s * r + c));
  // A frame sized by hand may shrink to fit but doesn't grow.
  if (!untouched) h = std::fmin(h, cur.height);
  f.center_x = cx;
  f.center_y = cy;
  f.height = std::fmax(h, 1.0f);
  f.width = std::fmax(r * h, 1.0f);
  f.angle = angle;
  return f;
}

std::optional<CropFrame> refit_crop_frame(const CropFrame& f, const CropRatio& ratio, uint64_t width,
                                          uint64_t height) {
  const std::optional<float> r = crop_aspect(ratio, width, height);
  if (!r) return std::nullopt;
  // A comparison with a NaN keeps the frame's own value.
  auto pick = [](float v, float limit) { return v > limit ? limit : v; };
  // The present size is the upper bound, so ratios tried in turn can shrink the frame: 3000 x 2000
  // becomes 2000 x 2000 for 1 : 1, then 2000 x 1333 for 3 : 2.
  const float a = std::fmax(pick(f.width, float(width)), 1.0f), b = std::fmax(pick(f.height, float(height)), 1.0f);
  CropFrame out = f;
  if (a / b > *r) {
    out.width = b * *r;
    out.height = b;
  } else {
    out.width = a;
    out.height = a / *r;
  }
  return out;
}
