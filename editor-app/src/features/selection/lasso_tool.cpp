/*
 * Builds a selection outline piece by piece, with straight segments or with segments a `LiveWire`
 * traces through the image. Each frame `lasso_drag` lets a press start, extend or close the one
 * path both tools share, then `lasso_update_pending` recomputes the part between the last fixed
 * point and the pointer. `points` holds what is fixed, `anchors` holds indices into it for
 * stepping back, and `pending` holds what still follows the pointer. `lasso_close` takes the path
 * out of the state and commits it as a polygon.
 */
#include "features/selection/lasso_tool.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "features/selection/selection_options.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/view/view_service.h"
#include "host/tool_images.h"
#include "selection/live_wire.h"
#include "selection/shape.h"
#include "shell/window.h"
#include "parts/gesture_mode.h"
#include "parts/selection_overlay.h"

namespace {

// Shift keeps a corner on the 45-degree steps from the previous one.
Vec2f constrained(Vec2f q, Vec2f p) {
  const float dx = p.x - q.x, dy = p.y - q.y;
  const float step = std::numbers::pi_v<float> / 4.0f;
  // Only the angle is rounded, the length stays: from (0,0), a pointer at (10,4) lies at about 22
  // degrees, which rounds to 0 and gives (10.8, 0).
  const float a = std::round(std::atan2(dy, dx) / step) * step;
  const float len = std::hypot(dx, dy);
  return {q.x + len * std::cos(a), q.y + len * std::sin(a)};
}

// The radius counts as at least 4, so the band is never below 16; a radius of 10 gives 28.
float band_of(float r) { return std::trunc(2.0f * std::max(r, 4.0f)) + 8.0f; }

WirePixel level_pixel(const LiveWire& w, Vec2f p, float v) {
  const auto clampi = [](float f, uint64_t n) -> uint64_t {
    // Catches negative and NaN coordinates before the cast, since converting a negative float to
    // an unsigned integer is undefined. Points past the far edge are held to the last pixel.
    if (!(f > 0.0f)) return 0;
    const uint64_t i = static_cast<uint64_t>(std::trunc(f));
    return n == 0 ? 0 : std::min(i, n - 1);
  };
  return {clampi(p.x * v, w.width()), clampi(p.y * v, w.height())};
}

std::vector<Vec2f> from_level(const std::vector<WirePixel>& path, float v, size_t skip) {
  std::vector<Vec2f> out;
  // The added 0.5 returns the pixel's centre: at scale 0.5, x = 101 falls in pixel 50, which maps
  // back to 101. `skip` leaves out leading pixels the caller already has as a point.
  for (size_t i = skip; i < path.size(); ++i)
    out.push_back({(static_cast<float>(path[i].x) + 0.5f) / v, (static_cast<float>(path[i].y) + 0.5f) / v});
  return out;
}

LiveWireLevel* level_for(feature::Context& cx, LassoPath& path, float v) {
  // Exact comparison works because the same zoom yields the same computed scale. The returned
  // pointer goes into `path.levels`, so adding another level can invalidate it.
  for (LiveWireLevel& l : path.levels)
    if (l.scale == v) return &l;
  const OpenDocument* od = cx.ops().active_document();
  if (!od) return nullptr;
  const Document& d = od->session.document;
  // Rounding could give 0 for a tiny document, such as width 3 at scale 0.125, so each side is at
  // least 1.
  const uint64_t w = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(static_cast<double>(d.width) * v)));
  const uint64_t h = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(static_cast<double>(d.height) * v)));
  std::optional<RasterRgbaF32> image = tool_composite(cx, w, h);
  if (!image) return nullptr;
  path.levels.push_back({v, std::make_shared<LiveWire>(std::move(*image))});
  return &path.levels.back();
}

float screen_length(const Vec2f& from, const std::vector<Vec2f>& pts, size_t begin, float zoom) {
  float len = 0.0f;
  Vec2f q = from;
  for (size_t i = begin; i < pts.size(); ++i) {
    len += std::hypot(pts[i].x - q.x, pts[i].y - q.y) * zoom;
    q = pts[i];
  }
  return len;
}

}  // namespace

float live_wire_level_scale(float reduced_scale, float view_scale) {
  const float z = reduced_scale;
  // When the view is clearly finer than the reduced copy, tracing uses full size: a copy at 0.25
  // viewed at 0.5 passes 0.375 and gives 1.
  if (z < 1.0f && view_scale > 1.5f * z) return 1.0f;
  // Otherwise the scale is halved while it stays at or above the view's: 1 viewed at 0.3 gives k =
  // 1 and 0.5. Whole halvings let nearby zooms share one cached level. The 0.0001 keeps a zero
  // view scale out of the division.
  const float k = std::max(0.0f, std::floor(std::log2(z / std::max(view_scale, 0.0001f))));
  return z / std::exp2(k);
}

std::vector<Vec2f> simplify_outline(const std::vector<Vec2f>& pts, float tolerance) {
  if (pts.size() <= 2) return pts;
  std::vector<bool> keep(pts.size(), false);
  keep.front() = keep.back() = true;
  // Douglas-Peucker with an explicit stack instead of recursion, so a long traced outline cannot
  // exhaust the call stack. The end points are always kept.
  std::vector<std::pair<size_t, size_t>> spans{{0, pts.size() - 1}};
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    const Vec2f p = pts[a], q = pts[b];
    const float cx = q.x - p.x, cy = q.y - p.y, chord = std::hypot(cx, cy);
    float best = -1.0f;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
      // Distance to the line through both ends: for (0,0) to (10,0), the point (5,3) gives 30 / 10
      // = 3. When the ends coincide there is no line to measure from, so the distance to the point
      // itself is used.
      const float d = chord < 1e-6f ? std::hypot(pts[i].x - p.x, pts[i].y - p.y)
                                    : std::fabs(cx * (pts[i].y - p.y) - cy * (pts[i].x - p.x)) / chord;
      if (d > best) {
        best = d;
        at = i;
      }
    }
    // Neighbouring ends have no point between them, so `at` is still `a` and the span is finished.
    if (at != a && best > tolerance) {
      keep[at] = true;
      spans.push_back({a, at});
      spans.push_back({at, b});
    }
  }
  std::vector<Vec2f> out;
  for (size_t i = 0; i < pts.size(); ++i)
    if (keep[i]) out.push_back(pts[i]);
  return out;
}

void lasso_update_pending(feature::Context& cx, const CanvasInput& in, Vec2f pointer, bool shift) {
  LassoState& st = cx.state<LassoState>();
  const OpenDocument* od = cx.ops().active_document();
  if (!od || !st.path) return;
  LassoPath& path = *st.path;
  const std::optional<Vec2f> q = in.to_image(pointer);
  if (!q) return;
  if (!path.magnetic) {
    // The straight lasso has a single pending point, replaced on every call.
    path.pending = {shift ? constrained(path.points.back(), *q) : *q};
    return;
  }
  const float u = in.zoom;
  // A trace is costly, so a pointer that moved less than half a screen pixel at the same zoom
  // keeps the old one. Clearing `last_set` forces a new trace.
  if (path.last_set && std::hypot(pointer.x - path.last_pointer.x, pointer.y - path.last_pointer.y) < 0.5f &&
      u == path.last_scale)
    return;
  path.last_set = true;
  path.last_pointer = pointer;
  path.last_scale = u;
  const float v = live_wire_level_scale(od->session.reduced.scale, u);
  LiveWireLevel* level = level_for(cx, path, v);
  if (!level) return;
  const Settings& s = cx.settings();
  // Converts the width from screen to level pixels: 10 at level scale 0.5 and zoom 0.25 gives 20.
  const float r = s.mag_width * v / u;
  LiveWire& wire = *level->wire;
  const WirePixel target = wire.snap_to_edge(q->x * v, q->y * v, r, s.mag_contrast);
  const WirePixel start = level_pixel(wire, path.points.back(), v);
  const std::vector<WirePixel> traced =
      wire.trace(start, target, r, s.mag_contrast, static_cast<uint64_t>(band_of(r)));
  // The first traced pixel is the last fixed point, so it is skipped.
  path.pending = from_level(traced, v, 1);
  // Points fixed by themselves as the live segment grows; the piece nearest the pointer stays live.
  const float threshold = 150.0f - 1.3f * std::min(std::max(s.mag_frequency, 0.0f), 100.0f);
  // The limit is in screen pixels and falls as the frequency rises: 150 at 0, 85 at 50 and 20 at
  // 100.
  if (screen_length(path.points.back(), path.pending, 0, u) <= threshold) return;
  const float keep = std::max(12.0f, 1.5f * s.mag_width);
  size_t d = 0;
  // Walks back from the pointer until the tail is long enough. With points 5 apart and `keep` 12,
  // the lengths run 0, 5, 10, 15, so the last three points stay live and those before them are
  // fixed.
  for (size_t i = path.pending.size(); i >= 1; --i)
    if (screen_length(path.pending[i - 1], path.pending, i, u) >= keep) {
      d = i;
      break;
    }
  if (d == 0) return;
  path.points.insert(path.points.end(), path.pending.begin(), path.pending.begin() + static_cast<ptrdiff_t>(d));
  path.pending.erase(path.pending.begin(), path.pending.begin() + static_cast<ptrdiff_t>(d));
  path.anchors.push_back(path.points.size() - 1);
  // The live part now starts from a new point, so the next call must trace again even if the
  // pointer rests.
  path.last_set = false;
}

void lasso_close(feature::Context& cx, float view_scale, bool add_pointer) {
  LassoState& st = cx.state<LassoState>();
  if (!st.path) return;
  LassoPath path = std::move(*st.path);
  st.path.reset();
  std::vector<Vec2f> pts = std::move(path.points);
  if (path.magnetic) {
    pts.insert(pts.end(), path.pending.begin(), path.pending.end());
    float tolerance = 0.25f;
    if (!path.levels.empty() && !pts.empty()) {
      const LiveWireLevel& level = path.levels.back();
      const float v = level.scale;
      const float r = cx.settings().mag_width * v / view_scale;
      const std::vector<WirePixel> back =
          level.wire->trace(level_pixel(*level.wire, pts.back(), v), level_pixel(*level.wire, pts.front(), v), r,
                            cx.settings().mag_contrast, static_cast<uint64_t>(band_of(r)));
      // The closing trace runs from the last point back to the first, so the joining edge follows
      // the image like the others.
      const std::vector<Vec2f> tail = from_level(back, v, 1);
      pts.insert(pts.end(), tail.begin(), tail.end());
      // The tolerance is about a third of a level pixel in image units: 1.4 at scale 0.25.
      tolerance = 0.35f / v;
    }
    if (pts.size() > 2) pts = simplify_outline(pts, tolerance);
  } else if (add_pointer && !path.pending.empty()) {
    const Vec2f e = path.pending.back();
    // The first click of a double click has usually placed this corner already; within half an
    // image pixel it is not added again.
    if (pts.empty() || std::fabs(e.x - pts.back().x) + std::fabs(e.y - pts.back().y) > 0.5f) pts.push_back(e);
  }
  Ring ring;
  for (const Vec2f& p : pts)
    if (ring.empty() || ring.back().x != p.x || ring.back().y != p.y) ring.push_back({p.x, p.y});
  cx.ops().commit_selection_shape(Shape{Shape::Polygon{std::move(ring)}}, path.mode);
}

void lasso_remove_last_anchor(feature::Context& cx) {
  LassoState& st = cx.state<LassoState>();
  if (!st.path) return;
  LassoPath& path = *st.path;
  if (path.anchors.size() < 2) {
    st.path.reset();
    return;
  }
  path.anchors.pop_back();
  // Anchors are indices into `points`: with anchors 0, 5 and 9, removing the last leaves 5, and
  // the points shrink to 6. Pending goes too, since it began at the removed end.
  path.points.resize(path.anchors.back() + 1);
  path.pending.clear();
  path.last_set = false;
}

void lasso_drag(feature::Context& cx, const CanvasInput& in, bool magnetic) {
  LassoState& st = cx.state<LassoState>();
  if (st.path && st.path->magnetic != magnetic) st.path.reset();
  // Tested before the ordinary press, or the second click would add another corner instead of
  // closing.
  if (in.clicked && in.click_count == 2) {
    if (st.path && st.path->points.size() >= 2) lasso_close(cx, in.zoom, true);
    return;
  }
  if (in.clicked || in.drag_started) {
    if (std::optional<Vec2f> p = in.press_point()) {
      if (!st.path) {
        // The mode is taken from the keys at the first press and kept until the commit, so Shift
        // can later serve to constrain corners.
        const GestureMode m = gesture_mode(cx, in.shift, in.alt);
        LassoPath path;
        path.points = {*p};
        path.anchors = {0};
        path.magnetic = magnetic;
        path.mode = m.mode;
        st.path = std::move(path);
      } else if (const Vec2f first = in.to_screen(st.path->points.front()), ps = in.to_screen(*p);
                 st.path->points.size() >= 2 && std::hypot(first.x - ps.x, first.y - ps.y) <= 8.0f) {
        lasso_close(cx, in.zoom, false);
        return;
      } else if (magnetic) {
        // Brings the trace up to the press position before it is fixed, as the last one may belong
        // to an earlier pointer position.
        lasso_update_pending(cx, in, in.to_screen(*p), in.shift);
        LassoPath& path = *st.path;
        path.points.insert(path.points.end(), path.pending.begin(), path.pending.end());
        path.pending.clear();
        path.anchors.push_back(path.points.size() - 1);
        path.last_set = false;
      } else {
        LassoPath& path = *st.path;
        const Vec2f q = path.points.back();
        const Vec2f c = in.shift ? constrained(q, *p) : *p;
        if (c.x != q.x || c.y != q.y) path.points.push_back(c);
        path.anchors.push_back(path.points.size() - 1);
      }
    }
  }
  const std::optional<Vec2f>& at = in.hover ? in.hover : in.pointer;
  if (at && in.to_image(at)) lasso_update_pending(cx, in, *at, in.shift);
  if (st.path) cx.window().request_repaint_after(0.08);
}

namespace {

feature::GestureRow row(ToolId tool, bool magnetic) {
  feature::GestureRow r{tool};
  r.frame = [magnetic](feature::Context& cx, const CanvasInput& in) { lasso_drag(cx, in, magnetic); };
  // Both lassos share the one outline: only the first row answers for it.
  if (!magnetic) {
    r.waits_for_keys = [](const feature::Context& cx) { return cx.state<LassoState>().path.has_value(); };
    r.key = [](feature::Context& cx, ToolKey key) {
      if (!cx.state<LassoState>().path) return;
      // Enter closes without adding the pointer's position, Escape drops the path uncommitted, and
      // other keys that arrive step back one anchor.
      if (key == ToolKey::Enter) lasso_close(cx, cx.view().zoom(), false);
      else if (key == ToolKey::Escape) cx.state<LassoState>().path.reset();
      else lasso_remove_last_anchor(cx);
    };
  }
  r.overlay = [magnetic](feature::Context& cx, const CanvasInput& in) {
    const LassoState& st = cx.state<LassoState>();
    if (!st.path) return;
    const LassoPath& p = *st.path;
    std::vector<Vec2f> pts = p.points;
    // The polygonal lasso shows its fixed corners only; the magnetic one its live segment too.
    if (p.magnetic) pts.insert(pts.end(), p.pending.begin(), p.pending.end());
    bool closing = false;
    if (p.points.size() >= 2 && in.hovered && in.hover) {
      const Vec2f f = in.to_screen(p.points.front());
      // The same 8 screen pixels and two-point minimum as in `lasso_drag`, so the closing mark
      // shows where a press would close.
      closing = std::hypot(f.x - in.hover->x, f.y - in.hover->y) <= 8.0f;
    }
    draw_open_path(in, pts, magnetic ? p.anchors : std::vector<size_t>{}, closing);
  };
  return r;
}

}  // namespace

void install_lasso_tools(feature::Registry& registry) {
  using feature::ToolGroup;
  // The lasso's family, after the freehand lasso (marquee_lasso.cpp).
  registry.add_tool({.id = ToolId::PolyLasso, .command = Command::ToolPolylasso, .name = "PolyLasso",
                     .label_key = "tool.polylasso", .tip_key = "tool.polylasso.tip", .group = ToolGroup::Shape,
                     .place = 30, .member = 1, .options = selection_group});
  registry.add_tool({.id = ToolId::MagLasso, .command = Command::ToolMaglasso, .name = "MagLasso",
                     .label_key = "tool.maglasso", .tip_key = "tool.maglasso.tip", .group = ToolGroup::Shape,
                     .place = 30, .member = 2, .options = selection_group});

  registry.add_gesture(row(ToolId::PolyLasso, false));
  registry.add_gesture(row(ToolId::MagLasso, true));
}
