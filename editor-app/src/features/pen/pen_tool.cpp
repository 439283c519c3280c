/*
 * Turns pointer input into edits of the active document's vector paths and draws those paths over
 * the canvas. A press chooses a mode and pushes the undo step before it changes anything, dragged
 * frames move the knot or handle that PenDrag names by index, and the release takes the step back
 * if the paths came out equal. The cursor and the drawing read the same PenDrag, where mode 255
 * means that no press runs. Grab distances are in screen units divided by the zoom, so they feel
 * the same at any magnification.
 */
#include "features/pen/pen_tool.h"

#include <imgui.h>

#include <cmath>
#include <utility>

#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

namespace {

using P2 = Vec2f;

P2 at(const float (&v)[2]) { return {v[0], v[1]}; }
void put(float (&v)[2], P2 p) { v[0] = p.x, v[1] = p.y; }
float dist(P2 a, P2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// p turned about a to the nearest multiple of 45 degrees, at the same distance (ties away from zero).
P2 snap45(P2 a, P2 p) {
  // From a = (0, 0), p = (10, 5) lies at about 26.6 degrees, 0.59 steps, which rounds to one step:
  // the result is about (7.9, 7.9), still 11.2 away. With p on a the distance is 0 and a comes
  // back.
  const float dx = p.x - a.x, dy = p.y - a.y, r = std::hypot(dx, dy);
  const double step = 3.14159265358979323846 / 4.0;
  const double k = std::round(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) / step);
  const double ang = k * step;
  return {a.x + static_cast<float>(r * std::cos(ang)), a.y + static_cast<float>(r * std::sin(ang))};
}

// A handle lying exactly on its anchor counts as no handle; that is how a corner is stored.
bool has_handle(const float (&h)[2], const float (&a)[2]) { return h[0] != a[0] || h[1] != a[1]; }

// Indices into the path list and the path's knots, valid only while neither changes. `handle` is 1
// for out and 0 for in; for an anchor hit it says nothing.
struct Hit {
  uint64_t path = 0, knot = 0;
  uint8_t handle = 1;
};

std::optional<Hit> nearest_anchor(const std::vector<Path>& paths, P2 p, float radius) {
  std::optional<Hit> best;
  float best_d = radius;
  for (uint64_t i = 0; i < paths.size(); ++i)
    for (uint64_t k = 0; k < paths[i].knots.size(); ++k) {
      const float d = dist(at(paths[i].knots[k].anchor), p);
      // The `!best` test lets in an anchor at exactly the radius, which `d < best_d` alone would
      // reject. At equal distances the earlier anchor stays.
      if (d <= radius && (!best || d < best_d)) best = Hit{i, k, 1}, best_d = d;
    }
  return best;
}

// The first handle within the radius, out before in, in path and knot order.
std::optional<Hit> first_handle(const std::vector<Path>& paths, P2 p, float radius) {
  for (uint64_t i = 0; i < paths.size(); ++i)
    for (uint64_t k = 0; k < paths[i].knots.size(); ++k) {
      const PathKnot& n = paths[i].knots[k];
      // Collapsed handles are skipped: callers try handles before anchors, so a corner's anchor
      // could otherwise never be grabbed itself.
      if (has_handle(n.handle_out, n.anchor) && dist(at(n.handle_out), p) <= radius) return Hit{i, k, 1};
      if (has_handle(n.handle_in, n.anchor) && dist(at(n.handle_in), p) <= radius) return Hit{i, k, 0};
    }
  return std::nullopt;
}

// Alt on an anchor: a curve becomes a corner, a corner gets handles along its neighbours.
void toggle_corner(Path& path, uint64_t k) {
  PathKnot& n = path.knots[k];
  const P2 a = at(n.anchor);
  if (has_handle(n.handle_in, n.anchor) || has_handle(n.handle_out, n.anchor)) {
    put(n.handle_in, a);
    put(n.handle_out, a);
    return;
  }
  const uint64_t count = path.knots.size();
  // On a closed path the first and last knots are neighbours; a single knot has none.
  const bool wrap = path.closed && count >= 2;
  std::optional<P2> prev, next;
  if (k > 0) prev = at(path.knots[k - 1].anchor);
  else if (wrap) prev = at(path.knots[count - 1].anchor);
  if (k + 1 < count) next = at(path.knots[k + 1].anchor);
  else if (wrap) next = at(path.knots[0].anchor);
  // A lone knot has no direction to follow, so it gets level handles 40 / 6, about 6.7, to each
  // side.
  P2 d{40.0f, 0.0f};
  if (prev && next) d = {next->x - prev->x, next->y - prev->y};
  else if (next) d = {next->x - a.x, next->y - a.y};
  else if (prev) d = {a.x - prev->x, a.y - prev->y};
  // With neighbours at (0, 0) and (120, 0) and the anchor at (60, 30), d is (120, 0) and the
  // handles land at (40, 30) and (80, 30), parallel to the line between the neighbours.
  put(n.handle_in, {a.x - d.x / 6.0f, a.y - d.y / 6.0f});
  put(n.handle_out, {a.x + d.x / 6.0f, a.y + d.y / 6.0f});
}

void press(feature::Context& cx, PenDrag& st, const CanvasInput& in) {
  // Mode 3 stands unless something draggable is found below. Closing a path and turning a corner
  // are finished by the press itself and keep it, so drag_to leaves them alone.
  st.mode = 3;
  OpenDocument* od = cx.ops().active_document();
  const std::optional<P2> pt = in.press_point();
  if (!od || !pt) return;
  Session& s = od->session;
  std::vector<Path>& paths = s.paths;
  // Seven screen units: 3.5 image pixels at zoom 2, 14 at zoom 0.5.
  const float radius = 7.0f / in.zoom;
  const std::optional<Hit> anchor = nearest_anchor(paths, *pt, radius);
  // Only the last path can be closed, and only with two knots or more. The first knot must also be
  // the nearest anchor of all paths, so a closer one elsewhere prevents it.
  const bool closes = !paths.empty() && !paths.back().closed && paths.back().knots.size() > 1 && anchor &&
                      anchor->path == paths.size() - 1 && anchor->knot == 0;
  // Both are taken before any history push: release compares against them to learn whether the
  // paths changed and whether a step was added.
  st.paths_at_press = paths;
  st.state_at_press = s.history.state_id;
  if (in.ctrl) {
    if (const std::optional<Hit> h = first_handle(paths, *pt, radius)) {
      cx.commands().push_history("h.path.edit");
      // With Ctrl the opposite handle turns along unless Alt is held too; the Alt branch below
      // always moves the handle by itself.
      st.mode = 2, st.path = h->path, st.knot = h->knot, st.handle = h->handle, st.independent = in.alt;
    } else if (anchor) {
      cx.commands().push_history("h.path.edit");
      st.mode = 1, st.path = anchor->path, st.knot = anchor->knot;
      // A press is seen only once the pointer has gone past the drag threshold: the knot moves from where the
      // button went down, so that it ends under the pointer and not short of it by the threshold.
      st.last = *pt;
    }
    return;
  }
  if (in.alt) {
    if (const std::optional<Hit> h = first_handle(paths, *pt, radius)) {
      cx.commands().push_history("h.path.edit");
      st.mode = 2, st.path = h->path, st.knot = h->knot, st.handle = h->handle, st.independent = true;
    } else if (anchor) {
      cx.commands().push_history("h.path.edit");
      toggle_corner(paths[anchor->path], anchor->knot);
    }
    return;
  }
  if (closes) {
    cx.commands().push_history("h.path.close");
    paths.back().closed = true;
    return;
  }
  cx.commands().push_history("h.path.anchor");
  P2 p = *pt;
  if (in.shift && !paths.empty() && !paths.back().closed && !paths.back().knots.empty())
    p = snap45(at(paths.back().knots.back().anchor), p);
  // An open last path takes the knot, also the empty one finish_path leaves; a new path starts
  // only when there is none or the last is closed.
  if (paths.empty() || (paths.back().closed && !paths.back().knots.empty())) paths.emplace_back();
  PathKnot k;
  // All three points coincide, so a click without a drag leaves a corner.
  put(k.anchor, p), put(k.handle_in, p), put(k.handle_out, p);
  paths.back().knots.push_back(k);
  st.mode = 0, st.path = paths.size() - 1, st.knot = paths.back().knots.size() - 1;
}

void drag_to(feature::Context& cx, PenDrag& st, const CanvasInput& in) {
  OpenDocument* od = cx.ops().active_document();
  const std::optional<P2> pt = in.to_image(in.pointer);
  if (!od || !pt || st.mode > 2) return;
  std::vector<Path>& paths = od->session.paths;
  // The indices date from the press, so each frame checks them before use; if the list has shrunk
  // since, the drag does nothing.
  if (st.path >= paths.size() || st.knot >= paths[st.path].knots.size()) return;
  PathKnot& n = paths[st.path].knots[st.knot];
  const P2 a = at(n.anchor);
  P2 p = *pt;
  if (st.mode == 0) {
    if (in.shift) p = snap45(a, p);
    // Within two screen units of the anchor the handles collapse again, so a slightly shaky click
    // still makes a corner. Beyond that the in handle mirrors the out one: anchor (50, 50) and
    // pointer (70, 60) put it at (30, 40).
    if (dist(p, a) > 2.0f / in.zoom) {
      put(n.handle_out, p);
      put(n.handle_in, {2.0f * a.x - p.x, 2.0f * a.y - p.y});
    } else {
      put(n.handle_out, a);
      put(n.handle_in, a);
    }
  } else if (st.mode == 1) {
    // The move is the step since the previous frame, so `last` has to follow or the same distance
    // would be added again.
    PathKnot::translate(n, p.x - st.last.x, p.y - st.last.y);
    st.last = p;
  } else {
    if (in.shift) p = snap45(a, p);
    float (&chosen)[2] = st.handle == 1 ? n.handle_out : n.handle_in;
    float (&other)[2] = st.handle == 1 ? n.handle_in : n.handle_out;
    put(chosen, p);
    const float len = dist(p, a);
    // The other handle turns to point the opposite way but keeps its own length: anchor (0, 0),
    // chosen handle at (30, 40) and a length of 10 give (-6, -8). The length test keeps the
    // division away from zero.
    if (!st.independent && has_handle(other, n.anchor) && len > 0.001f) {
      const float keep = dist(at(other), a);
      put(other, {a.x - (p.x - a.x) * keep / len, a.y - (p.y - a.y) * keep / len});
    }
  }
}

void release(feature::Context& cx, PenDrag& st) {
  st.mode = 255;
  // Taking the copy out empties it, so a second release without a new press returns below.
  std::optional<std::vector<Path>> before = std::exchange(st.paths_at_press, std::nullopt);
  OpenDocument* od = cx.ops().active_document();
  if (!before || !od) return;
  Session& s = od->session;
  // The step is dropped only if the state id shows one was added since the press, as when Ctrl
  // grabs an anchor without moving it. After a press that pushed nothing, the id still matches and
  // older steps stay.
  if (*before == s.paths && s.history.state_id != st.state_at_press && !s.history.undo.empty())
    s.history.discard_last();
  else if (!(*before == s.paths))
    s.panels_changed = true;
}

}  // namespace

void PenTool::drag(feature::Context& cx, const CanvasInput& in) {
  PenDrag& st = cx.state<PenDrag>();
  // A click runs press and release in one frame; the frame a drag starts in runs press and then
  // drag_to, so its motion already counts.
  if (in.drag_started || in.clicked) press(cx, st, in);
  if (st.mode != 255 && (in.dragged || in.drag_started)) drag_to(cx, st, in);
  if (in.drag_stopped || in.clicked) release(cx, st);
}

std::optional<CanvasCursor> PenTool::hover_cursor(feature::Context& cx, const CanvasInput& in) {
  const OpenDocument* od = cx.ops().active_document();
  const std::optional<P2> p = in.to_image(in.hover);
  if (!od || !p || cx.state<PenDrag>().mode != 255 || in.held) return std::nullopt;
  const std::vector<Path>& paths = od->session.paths;
  // The same radius as in press, so the cursor promises what a press there would grab.
  const float radius = 7.0f / in.zoom;
  const bool on_anchor = nearest_anchor(paths, *p, radius).has_value();
  if (in.ctrl && (on_anchor || first_handle(paths, *p, radius))) return CanvasCursor::Move;
  if (in.alt && on_anchor) return CanvasCursor::Alias;
  return std::nullopt;
}

void PenTool::delete_last_knot(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  std::vector<Path>& paths = od->session.paths;
  // An empty path left by Enter or Escape is not the one the user sees: the last path with knots is.
  auto last = std::find_if(paths.rbegin(), paths.rend(), [](const Path& p) { return !p.knots.empty(); });
  if (last == paths.rend()) return;
  cx.commands().push_history("h.path.edit");
  // This can leave a path without knots in the list; the search above passes over it next time.
  if (!last->closed) last->knots.pop_back();
  else paths.clear();
  od->session.panels_changed = true;
}

void PenTool::finish_path(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  std::vector<Path>& paths = od->session.paths;
  // press adds its knot to this empty path. A repeated Enter finds it empty and adds no second
  // one, and after a closed path press starts a new one anyway.
  if (!paths.empty() && !paths.back().closed && !paths.back().knots.empty()) paths.emplace_back();
}

void draw_pen_paths(feature::Context& cx, const CanvasInput& in) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const PenDrag& st = cx.state<PenDrag>();
  const auto screen = [&](const float (&v)[2]) {
    const Vec2f s = in.to_screen({v[0], v[1]});
    return ImVec2(s.x, s.y);
  };
  const std::vector<Path>& paths = od->session.paths;
  for (uint64_t i = 0; i < paths.size(); ++i) {
    const Path& p = paths[i];
    const size_t n = p.knots.size();
    // Three knots give segments 0-1 and 1-2, and a closed path adds 2-0 through the modulo.
    // Writing `k + 1 < n` avoids the unsigned wrap of `n - 1` for an empty path.
    for (size_t k = 0; k + 1 < n || (p.closed && n > 1 && k < n); ++k) {
      const PathKnot& a = p.knots[k];
      const PathKnot& b = p.knots[(k + 1) % n];
      for (auto [col, w] : {std::pair{IM_COL32(0, 0, 0, 160), 3.0f}, std::pair{IM_COL32(80, 160, 255, 255), 1.5f}})
        dl->AddBezierCubic(screen(a.anchor), screen(a.handle_out), screen(b.handle_in), screen(b.anchor), col, w);
    }
    for (uint64_t k = 0; k < n; ++k) {
      const PathKnot& knot = p.knots[k];
      const ImVec2 c = screen(knot.anchor);
      // PenDrag keeps its indices after the release, so the mode has to be tested too.
      const bool edited = st.mode <= 2 && st.path == i && st.knot == k;
      // The last knot of each path shows its handles even when nothing is being edited.
      if (edited || k + 1 == n)
        for (const float (*h)[2] : {&knot.handle_in, &knot.handle_out})
          if (has_handle(*h, knot.anchor)) {
            const ImVec2 q = screen(*h);
            dl->AddLine(c, q, IM_COL32(80, 160, 255, 200), 1.0f);
            dl->AddCircleFilled(q, 3.0f, IM_COL32(255, 255, 255, 255));
          }
      dl->AddRectFilled({c.x - 3.5f, c.y - 3.5f}, {c.x + 3.5f, c.y + 3.5f}, IM_COL32(255, 255, 255, 255));
      dl->AddRect({c.x - 3.5f, c.y - 3.5f}, {c.x + 3.5f, c.y + 3.5f}, IM_COL32(40, 90, 200, 255));
    }
  }
}

void install_pen_tool(feature::Registry& registry) {
  registry.add_tool({.id = ToolId::Pen, .command = Command::ToolPen, .name = "Pen", .label_key = "tool.pen",
                     .tip_key = "tool.pen.tip", .group = feature::ToolGroup::Shape, .place = 60,
                     .options = pen_group});

  feature::GestureRow r{ToolId::Pen};
  r.frame = PenTool::drag;
  r.settle = [](feature::Context& cx) {
    // A press left behind when another tool took over ends as a release would.
    PenDrag& st = cx.state<PenDrag>();
    if (st.mode != 255) release(cx, st);
  };
  r.key = [](feature::Context& cx, ToolKey key) {
    if (cx.tools().tool() != ToolId::Pen) return;
    // Every key but Delete that reaches this row finishes the path.
    if (key == ToolKey::Delete) PenTool::delete_last_knot(cx);
    else PenTool::finish_path(cx);
  };
  r.overlay = draw_pen_paths;
  r.hover_cursor = PenTool::hover_cursor;
  registry.add_gesture(std::move(r));
}
