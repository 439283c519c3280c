/*
 * Maps the box's handles to the image and the screen, decides what a press takes, and turns the
 * drag that follows into new parameters. transform_hit yields a HandleHit, which transform_drag
 * and hit_cursor then take. A drag is worked out afresh from the parameters at the press, so
 * errors do not add up from move to move. Hits are measured on screen, drags in image pixels.
 */
#include "parts/handles.h"

#include <cmath>

namespace {

constexpr float SNAP = 0.2617994f;  // 15 degrees

float cross(Vec2f a, Vec2f b) { return a.x * b.y - a.y * b.x; }

float round_away(float v) { return std::round(v); }

// A scale kept away from zero with its sign: a drag across the anchor mirrors, it never flattens.
float keep_off_zero(float s) {
  // Both 0 and -0 become 0.01, and -0.004 becomes -0.01. A NaN fails this test too and is replaced
  // by a small number.
  if (std::fabs(s) >= 0.01f) return s;
  return std::signbit(s) && s != 0.0f ? -0.01f : 0.01f;
}

}  // namespace

bool inside_quad(const std::array<Vec2f, 4>& c, Vec2f p) {
  int sign = 0;
  for (size_t i = 0; i < 4; ++i) {
    const Vec2f a = c[i], b = c[(i + 1) % 4];
    const float k = cross({p.x - a.x, p.y - a.y}, {b.x - a.x, b.y - a.y});
    // The negated test also skips an edge whose product is NaN. If all four edges are skipped, the
    // point counts as inside.
    if (!(std::fabs(k) >= 1e-6f)) continue;
    const int s = k > 0 ? 1 : -1;
    if (sign == 0) sign = s;
    else if (s != sign) return false;
  }
  return true;
}

Vec2f turned(Vec2f p, float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}

Vec2f transform_handle_point(const BoxBounds& b, const transform::TransformParams& t, int hx, int hy) {
  const float cx = (b.x0 + b.x1) * 0.5f, cy = (b.y0 + b.y1) * 0.5f;
  const auto [x, y] = t.map(cx + float(hx) * b.width() * 0.5f, cy + float(hy) * b.height() * 0.5f);
  return {x, y};
}

std::array<Vec2f, 4> transform_box(const BoxBounds& b, const transform::TransformParams& t) {
  return {transform_handle_point(b, t, -1, -1), transform_handle_point(b, t, 1, -1), transform_handle_point(b, t, 1, 1),
          transform_handle_point(b, t, -1, 1)};
}

HandleHit transform_hit(const BoxBounds& b, const transform::TransformParams& t, const ScreenMap& view, Vec2f screen,
                        bool move_only) {
  std::array<Vec2f, 4> q = transform_box(b, t);
  for (Vec2f& p : q) p = view.to_screen(p);
  const float top = std::hypot(q[1].x - q[0].x, q[1].y - q[0].y);
  const float right = std::hypot(q[2].x - q[1].x, q[2].y - q[1].y);
  // This comes before the handle test because the 9-point circles would cover a small box and
  // leave nowhere to move it from. Just outside the box, handles can still be taken.
  if (std::fmin(top, right) < 36.0f && inside_quad(q, screen)) return {DragKind::Move};
  if (move_only) return {DragKind::Move};
  for (auto [hx, hy] : HANDLE_ORDER) {
    const Vec2f h = view.to_screen(transform_handle_point(b, t, hx, hy));
    if (std::hypot(h.x - screen.x, h.y - screen.y) <= 9.0f) return {DragKind::Handle, hx, hy};
  }
  return {inside_quad(q, screen) ? DragKind::Move : DragKind::Rotate};
}

transform::TransformParams transform_drag(const BoxBounds& b, const transform::TransformParams& p0, HandleHit kind,
                                          Vec2f s, Vec2f q, bool shift, bool alt, bool whole_pixels) {
  transform::TransformParams p = p0;
  switch (kind.kind) {
    case DragKind::Move:
      p.offset_x = p0.offset_x + (q.x - s.x);
      p.offset_y = p0.offset_y + (q.y - s.y);
      break;
    case DragKind::Rotate: {
      const float cx = p0.pivot_x + p0.offset_x, cy = p0.pivot_y + p0.offset_y;
      p.angle = p0.angle + std::atan2(q.y - cy, q.x - cx) - std::atan2(s.y - cy, s.x - cx);
      // The whole angle is snapped, not the turn made by this drag: 0.30 divided by SNAP is 1.15,
      // which rounds to one step.
      if (shift) p.angle = std::round(p.angle / SNAP) * SNAP;
      break;
    }
    case DragKind::Handle: {
      const Vec2f h{float(kind.hx) * b.width() * 0.5f, float(kind.hy) * b.height() * 0.5f};
      // The anchor is the opposite handle, or the centre with Alt. Both are offsets from the
      // pivot, which this working takes as the box's centre.
      const Vec2f a = alt ? Vec2f{0, 0} : Vec2f{-h.x, -h.y};
      const Vec2f as = turned({a.x * p0.scale_x, a.y * p0.scale_y}, p0.angle);
      const Vec2f A{p0.pivot_x + p0.offset_x + as.x, p0.pivot_y + p0.offset_y + as.y};
      // Turning back by the angle brings the pointer onto the box's own axes, where width and
      // height scale separately.
      const Vec2f uv = turned({q.x - A.x, q.y - A.y}, -p0.angle);
      // The divisor is the full width, or half of it with Alt: on a box 200 wide, a pointer 300
      // from the left edge gives 1.5. An edge handle leaves the other axis alone.
      float sx = kind.hx != 0 ? uv.x / (h.x - a.x) : p0.scale_x;
      float sy = kind.hy != 0 ? uv.y / (h.y - a.y) : p0.scale_y;
      if (kind.hx != 0 && kind.hy != 0 && !shift) {
        // A corner keeps the proportions: the factor that moved farther from 1 goes to both axes.
        const float rx = sx / p0.scale_x, ry = sy / p0.scale_y;
        // Factors 1.2 and 0.7 lie 0.2 and 0.3 from 1, so 0.7 scales both axes; a tie takes the
        // vertical one.
        const float r = std::fabs(rx - 1.0f) > std::fabs(ry - 1.0f) ? rx : ry;
        sx = p0.scale_x * r;
        sy = p0.scale_y * r;
      }
      p.scale_x = keep_off_zero(sx);
      p.scale_y = keep_off_zero(sy);
      if (!alt) {
        // The anchor stays where it was on the image.
        const Vec2f an = turned({a.x * p.scale_x, a.y * p.scale_y}, p0.angle);
        p.offset_x = A.x - p0.pivot_x - an.x;
        p.offset_y = A.y - p0.pivot_y - an.y;
      }
      break;
    }
    case DragKind::None: return p0;
  }
  if (whole_pixels) {
    p.offset_x = round_away(p.offset_x);
    p.offset_y = round_away(p.offset_y);
  }
  return p;
}

int resize_cursor_bucket(int hx, int hy, float angle) {
  float d = (std::atan2(float(hy), float(hx)) + angle) * 57.29578f;
  // Opposite handles share an arrow, so half a turn is enough.
  d = std::fmod(d, 180.0f);
  if (d < 0) d += 180.0f;
  if (!(d >= 0.0f)) d = 0.0f;
  // The bottom right handle of an upright box is at 45 degrees: 67.5 / 45 floors to 1. At 170
  // degrees the result is 4, which wraps to 0.
  return int(std::floor((d + 22.5f) / 45.0f)) % 4;
}

std::optional<CanvasCursor> hit_cursor(HandleHit hit, float angle) {
  switch (hit.kind) {
    case DragKind::Move: return CanvasCursor::Move;
    case DragKind::Rotate: return CanvasCursor::Alias;
    case DragKind::Handle: {
      constexpr CanvasCursor by_bucket[4] = {CanvasCursor::ResizeEW, CanvasCursor::ResizeNWSE, CanvasCursor::ResizeNS,
                                             CanvasCursor::ResizeNESW};
      return by_bucket[resize_cursor_bucket(hit.hx, hit.hy, angle)];
    }
    case DragKind::None: break;
  }
  return std::nullopt;
}
