/*
 * Turns tool states into shapes on an ImGui draw list. Image points go through the frame's mapping
 * first, while stroke widths, handle sizes and dashes stay in screen units and so do not grow with
 * the zoom; the brush previews already start from screen positions. Small helpers work out
 * rectangles, radii and phases, and the drawing functions build on them. Later calls paint over
 * earlier ones, so dark backing strokes come before the light lines they set off.
 */
#include "parts/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/i18n.h"

namespace overlay {

namespace {
// Rotates by an angle in radians; with y growing downward a positive angle turns clockwise.
Vec2f rot(Vec2f v, float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}
ImU32 white() { return IM_COL32(255, 255, 255, 255); }
}  // namespace

// ---- Selection outlines.

float ants_phase(double input_seconds) { return static_cast<float>(std::fmod(input_seconds * 12.0, 8.0)); }

// Shift is applied before Alt, so both together give a square centred on the start. From (10,10)
// to (40,-10) the offsets are 30 and -20; Shift makes them 30 and -30, giving (10,-20) to (40,10),
// and Alt then extends that to (-20,-20) to (40,40).
MarqueeRect marquee_rect(Vec2f s, Vec2f c, bool shift, bool alt, bool modifiers_disabled) {
  float dx = c.x - s.x, dy = c.y - s.y;
  if (!modifiers_disabled && shift) {
    const float m = std::max(std::fabs(dx), std::fabs(dy));
    // The longer side sets the size and each axis keeps its own direction; an offset of 0 counts
    // as positive.
    dx = dx < 0.0f ? -m : m;
    dy = dy < 0.0f ? -m : m;
  }
  float ax = s.x, ay = s.y, bx = s.x + dx, by = s.y + dy;
  if (!modifiers_disabled && alt) {
    ax = s.x - dx, ay = s.y - dy;
  }
  // Sorts the corners, so a drag to the left or upward also gives x0 <= x1 and y0 <= y1.
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

bool draw_selection_outline(ImDrawList* dl, const Frame& f, const std::vector<std::vector<Vec2f>>& polygons,
                            ImVec4 clip, float phase) {
  const ImVec4 grown{clip.x - 2.0f, clip.y - 2.0f, clip.z + 2.0f, clip.w + 2.0f};
  bool drawn = false;
  for (const auto& poly : polygons) {
    Points pts;
    pts.reserve(poly.size());
    for (const Vec2f& p : poly) pts.push_back(f.map(p.x, p.y));
    // The call stands before the ||, so each polygon is drawn even after an earlier one has
    // reported true.
    drawn = draw_marching_ants(dl, pts, grown, phase) || drawn;
  }
  return drawn;
}

std::vector<std::vector<Vec2f>> inverted_outline(std::vector<std::vector<Vec2f>> polygons, uint64_t width,
                                                 uint64_t height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  polygons.push_back({{0, 0}, {w, 0}, {w, h}, {0, h}});
  return polygons;
}

// ---- Windows of the active layer.

void draw_layer_windows(ImDrawList* dl, const Frame& f, const std::vector<WindowShape>& windows, size_t selected) {
  // Without this return, size() - 1 below would wrap around on an empty list.
  if (windows.empty()) return;
  // A selected index past the end falls back to the last window.
  const size_t s = std::min(selected, windows.size() - 1);
  const ToScreen map = f.mapper();
  for (size_t i = 0; i < windows.size(); ++i) {
    const WindowShape& w = windows[i];
    const Stroke stroke{1.5f, i == s ? grey4(220) : grey4(120)};
    switch (w.kind) {
      case 0: {
        draw_outlined_polyline(dl, sample_ellipse(w.centre, w.rx, w.ry, w.angle, 1.0f, map), UNDERLAY, stroke, true,
                               w.subtract);
        // The dashed ellipse marks where softness begins: 0.25 puts it at 75 % of the radii. It is
        // left out when it would nearly coincide with the outline or shrink to the centre.
        const float k = 1.0f - std::clamp(w.softness, 0.0f, 1.0f);
        if (i == s && k > 0.02f && k < 0.98f) {
          Points inner = sample_ellipse(w.centre, w.rx * k, w.ry * k, w.angle, 1.0f, map);
          // Repeats the first point so that the dashes run all the way round.
          inner.push_back(inner.front());
          dashed_path(dl, inner, grey4(150), 1.0f, 5.0f, 4.0f);
        }
        break;
      }
      case 1: {
        const Vec2f d{w.p1.x - w.p0.x, w.p1.y - w.p0.y};
        float len = std::hypot(d.x, d.y);
        // Keeps the division below finite when both points coincide.
        if (len <= 0.001f) len = 0.001f;
        // The normal to the gradient's direction, made so long that the two boundary lines cross
        // the whole view. For p0 (0,0) and p1 (0,50) it is (-100000, 0), so both lines run
        // horizontally.
        const Vec2f n{-d.y / len * 100000.0f, d.x / len * 100000.0f};
        for (const Vec2f& p : {w.p0, w.p1})
          draw_outlined_open_polyline(dl, {map(p.x - n.x, p.y - n.y), map(p.x + n.x, p.y + n.y)}, UNDERLAY, stroke,
                                      w.subtract);
        draw_outlined_open_polyline(dl, {map(w.p0.x, w.p0.y), map(w.p1.x, w.p1.y)}, UNDERLAY, stroke, false);
        break;
      }
      case 2: {
        draw_outlined_polyline(dl, sample_rect_outline(w.centre, w.rx, w.ry, w.angle, 0.0f, map), UNDERLAY, stroke,
                               true, w.subtract);
        const float m = std::min(w.rx, w.ry);
        // Softness is relative to the smaller half size: with 100 by 40 and softness 0.5, k is 20
        // image points. The dashed outline is drawn for k between 1 and 39 there, so neither
        // softness 0 nor 1 shows one.
        const float k = m * std::clamp(w.softness, 0.0f, 1.0f);
        if (i == s && k > 1.0f && k < m - 1.0f) {
          Points inner = sample_rect_outline(w.centre, w.rx, w.ry, w.angle, k, map);
          inner.push_back(inner.front());
          dashed_path(dl, inner, grey4(150), 1.0f, 5.0f, 4.0f);
        }
        break;
      }
      case 3: {
        Points pts;
        for (const Vec2f& p : w.points) pts.push_back(map(p.x, p.y));
        draw_outlined_polyline(dl, pts, UNDERLAY, stroke, true, w.subtract);
        break;
      }
      // An unknown kind gets no outline, but its handles are still drawn below.
      default: break;
    }
  }
  // A second pass, so that the handles lie above the outlines of all windows.
  for (size_t i = 0; i < windows.size(); ++i) {
    for (const WindowHandle& h : windows[i].handles) {
      // A tag of -1 ends the window's list: handles after it are neither drawn here nor hit in
      // window_handle_at.
      if (h.tag == -1) break;
      // Windows that are not selected show only their move handle, the same ones window_handle_at
      // lets the pointer grab.
      if (i != s && h.tag != 0) continue;
      const float r = h.tag == 0 ? (i == s ? 6.0f : 4.5f) : h.tag == 6 ? 3.5f : 5.0f;
      const ImU32 fill = h.tag == 0 ? (i == s ? ACCENT : grey4(200)) : white();
      draw_handle(dl, f.map(h.pos.x, h.pos.y), r, fill, 140);
    }
  }
}

void draw_polygon_in_progress(ImDrawList* dl, const Frame& f, const std::vector<Vec2f>& clicked,
                              std::optional<Vec2f> pointer) {
  Points pts;
  for (const Vec2f& p : clicked) pts.push_back(f.map(p.x, p.y));
  // The pointer adds a provisional last segment; it gets no handle, as only clicked points do.
  if (pointer) pts.push_back(f.map(pointer->x, pointer->y));
  draw_outlined_polyline(dl, pts, UNDERLAY, {1.5f, ACCENT}, false, false);
  for (size_t i = 0; i < clicked.size(); ++i) {
    const ImVec2 p = f.map(clicked[i].x, clicked[i].y);
    if (i == 0)
      draw_handle(dl, p, clicked.size() >= 3 ? 6.0f : 4.0f, ACCENT, 140);
    else
      draw_handle(dl, p, 4.0f, white(), 140);
  }
}

float lasso_dash_phase(double input_seconds) {
  // After 1 s the shift is 12 mod 8 = 4, and the pattern repeats every two thirds of a second. The
  // remainder is taken in double, so precision holds up when the input time is large.
  return static_cast<float>(std::fmod(input_seconds * 12.0, 8.0));
}

bool lasso_closing_hint(const Frame& f, const LassoOverlay& l, std::optional<ImVec2> pointer) {
  if (l.fixed.size() < 2 || !pointer) return false;
  const ImVec2 first = f.map(l.fixed[0].x, l.fixed[0].y);
  // Measured on screen, so the reach is the same at every zoom.
  return std::hypot(pointer->x - first.x, pointer->y - first.y) <= 8.0f;
}

void draw_lasso(ImDrawList* dl, const Frame& f, const LassoOverlay& l, double input_seconds,
                std::optional<ImVec2> hovering_pointer) {
  Points pts;
  for (const Vec2f& p : l.fixed) pts.push_back(f.map(p.x, p.y));
  for (const Vec2f& p : l.tentative) pts.push_back(f.map(p.x, p.y));
  if (pts.empty()) return;
  if (pts.size() == 1) pts.push_back({pts[0].x + 0.5f, pts[0].y});  // a single point still shows as a dot
  // Black dashes over a solid white line stay visible on both light and dark photos.
  path(dl, pts, white(), 1.0f);
  dashed_path(dl, pts, IM_COL32(0, 0, 0, 255), 1.0f, 4.0f, 4.0f, lasso_dash_phase(input_seconds));
  if (l.magnetic) {
    for (size_t i : l.anchors) {
      // Skips an anchor whose index is past the end of the fixed points.
      if (i >= l.fixed.size()) continue;
      const ImVec2 c = f.map(l.fixed[i].x, l.fixed[i].y);
      dl->AddRectFilled({c.x - 2.5f, c.y - 2.5f}, {c.x + 2.5f, c.y + 2.5f}, white());
      dl->AddRect({c.x - 3.0f, c.y - 3.0f}, {c.x + 3.0f, c.y + 3.0f}, IM_COL32(0, 0, 0, 255), 0.0f, 0, 1.0f);
    }
  }
  // The hint is true only with two or more fixed points, so fixed[0] exists here.
  if (lasso_closing_hint(f, l, hovering_pointer))
    dl->AddCircle(f.map(l.fixed[0].x, l.fixed[0].y), 5.0f, ACCENT, 0, 1.5f);
}

// Finds the handle nearest to the pointer within 10 points on screen, or none. Handle positions
// are image points, converted here with zoom and origin.
std::optional<HandleHit> window_handle_at(const std::vector<WindowShape>& windows, size_t selected, ImVec2 pointer,
                                          Vec2f origin, float zoom) {
  std::optional<HandleHit> best;
  float best_d = 0.0f;
  for (size_t i = 0; i < windows.size(); ++i)
    for (const WindowHandle& h : windows[i].handles) {
      if (h.tag == -1) break;
      if (h.tag != 0 && i != selected) continue;
      float d = std::hypot(h.pos.x * zoom + origin.x - pointer.x, h.pos.y * zoom + origin.y - pointer.y);
      // The selected window's handles get a 2 point advantage, so they reach 12 points and win
      // close calls: one at distance 9 counts as 7 and beats another window's at 8.
      if (i == selected) d -= 2.0f;
      // The strict comparison keeps the earlier handle on a tie.
      if (d <= 10.0f && (!best || d < best_d)) {
        best = HandleHit{i, h.tag, h.index};
        best_d = d;
      }
    }
  return best;
}

// ---- Drop target.

ImVec4 drop_target_rect(RectF c) { return {c.x0 + 16.0f, c.y0 + 16.0f, c.x1 - 16.0f, c.y1 - 16.0f}; }

void draw_drop_target(ImDrawList* dl, RectF canvas, uint8_t language, ImFont* icon_font, ImFont* semibold) {
  const ImVec4 r = drop_target_rect(canvas);
  const ImVec2 c{(r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f};
  dl->AddRectFilled({r.x, r.y}, {r.z, r.w}, black(140), 12.0f);
  // A 2-point stroke lying inside the edge: its centre line 1 point in.
  dl->AddRect({r.x + 1.0f, r.y + 1.0f}, {r.z - 1.0f, r.w - 1.0f}, ACCENT, 12.0f, 0, 2.0f);
  auto centred = [&](ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view text) {
    // A null font means the current ImGui font, as the last line of text uses.
    if (!font) font = ImGui::GetFont();
    const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    dl->AddText(font, size, {at.x - s.x * 0.5f, at.y - s.y * 0.5f}, colour, text.data(), text.data() + text.size());
  };
  centred(icon_font, 36.0f, {c.x, c.y - 36.0f}, ACCENT, "\xEE\xB7\xB6");  // U+EDF6
  centred(semibold, 18.0f, {c.x, c.y + 6.0f}, IM_COL32(230, 230, 230, 255), i18n::tr(language, "drop.as.layer"));
  centred(nullptr, 12.5f, {c.x, c.y + 32.0f}, IM_COL32(156, 156, 156, 255), i18n::tr(language, "drop.as.layer.body"));
}

// ---- Free transform and crop frame.

Vec2f TransformBox::apply(Vec2f q) const {
  // Scales about the pivot, then rotates, then moves. Scaling first keeps it along the box's own
  // axes, so unequal factors do not skew the box. With pivot (50,50), sx 2, no angle and
  // translation (10,0), the point (60,50) lands on (80,50).
  const Vec2f r = rot({(q.x - pivot.x) * sx, (q.y - pivot.y) * sy}, angle);
  return {pivot.x + translation.x + r.x, pivot.y + translation.y + r.y};
}

// Corners and edge midpoints, clockwise from the top left, in half sizes from the box's centre.
static const int HANDLE_POS[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

void draw_transform_box(ImDrawList* dl, const Frame& f, const TransformBox& t) {
  const float x0 = static_cast<float>(t.x0), y0 = static_cast<float>(t.y0), x1 = static_cast<float>(t.x1),
              y1 = static_cast<float>(t.y1);
  Points box;
  // The first corner comes again at the end to close the frame.
  for (const Vec2f& c : {Vec2f{x0, y0}, Vec2f{x1, y0}, Vec2f{x1, y1}, Vec2f{x0, y1}, Vec2f{x0, y0}}) {
    const Vec2f p = t.apply(c);
    box.push_back(f.map(p.x, p.y));
  }
  path(dl, box, black(120), 3.0f);
  path(dl, box, ACCENT, 1.0f);
  for (const auto& ring : t.rings) {
    Points pts;
    for (const Vec2f& q : ring) {
      const Vec2f p = t.apply(q);
      pts.push_back(f.map(p.x, p.y));
    }
    path(dl, pts, grey4(160), 1.0f, true);
  }
  // With by_move set, the handles and the pivot mark are left out.
  if (t.by_move) return;
  for (const auto& ij : HANDLE_POS) {
    // For x0 = 0 and x1 = 100 the factors -1, 0 and 1 give 0, 50 and 100. Only the centres are
    // transformed, so the handle squares stay upright and keep their size.
    const Vec2f q{(x0 + x1) / 2 + (x1 - x0) / 2 * static_cast<float>(ij[0]),
                  (y0 + y1) / 2 + (y1 - y0) / 2 * static_cast<float>(ij[1])};
    const Vec2f p = t.apply(q);
    const ImVec2 s = f.map(p.x, p.y);
    dl->AddRectFilled({s.x - 4.5f, s.y - 4.5f}, {s.x + 4.5f, s.y + 4.5f}, white(), 2.0f);
    dl->AddRect({s.x - 5.0f, s.y - 5.0f}, {s.x + 5.0f, s.y + 5.0f}, black(200), 2.0f, 0, 1.0f);
  }
  // Scaling and rotation leave the pivot in place, so the translation alone gives its position.
  dl->AddCircle(f.map(t.pivot.x + t.translation.x, t.pivot.y + t.translation.y), 4.0f, ACCENT, 0, 1.0f);
}

// ---- Brush cursors.

std::string sizing_label(const SizingPreview& p, uint8_t language) {
  std::string t = std::string(i18n::tr(language, "opt.size")) + " " + std::to_string(std::lround(p.size)) + " px";
  if (p.kind == 0 || p.kind == 3)
    t += "  \u00B7  " + std::string(i18n::tr(language, "opt.hardness")) + " " +
         std::to_string(std::lround(p.hardness * 100.0f)) + " %";
  return t;
}

// The size is a diameter, so 40 at scale 2 gives a radius of 40; the floor keeps tiny brushes
// visible.
static float sizing_radius(const SizingPreview& p) { return std::max(1.5f, 0.5f * p.size * p.scale); }

ImVec4 sizing_label_box(const SizingPreview& p, ImVec2 text, float clip_bottom) {
  const float r = sizing_radius(p);
  const float bw = text.x + 28.0f, bh = text.y + 12.0f;
  // With start.y 500, radius 40 and text 13 high, the box is 25 high, centred at 570.5 and ending
  // at 583. A clip bottom at 583 or above moves its centre to 429.5. The sides are not checked
  // against the clip.
  float cy = p.start.y + r + 18.0f + bh / 2;
  if (cy + bh / 2 >= clip_bottom) cy = p.start.y - r - 18.0f - bh / 2;
  return {p.start.x - bw / 2, cy - bh / 2, p.start.x + bw / 2, cy + bh / 2};
}

void draw_sizing_preview(ImDrawList* dl, const SizingPreview& p, uint8_t language, float clip_bottom) {
  const float r = sizing_radius(p);
  const bool with_hardness = p.kind == 0 || p.kind == 3;
  if (with_hardness) dl->AddCircleFilled(p.start, r * p.hardness, premul(38, 26, 9, 40));
  dl->AddCircle(p.start, r, black(115), 0, 2.5f);
  dl->AddCircle(p.start, r, grey4(230), 0, 1.0f);
  // From 0.98 up the inner ring would merge with the outer one; the floor below keeps it from
  // vanishing at hardness 0.
  if (with_hardness && p.hardness < 0.98f) {
    const float ri = r * std::max(p.hardness, 0.02f);
    dl->AddCircle(p.start, ri, black(70), 0, 2.5f);
    dl->AddCircle(p.start, ri, grey4(140), 0, 1.0f);
  }
  const std::string text = sizing_label(p, language);
  ImFont* font = ImGui::GetFont();
  // Measured with the font and size used for drawing, as both the box and the centring depend on
  // it.
  const ImVec2 ts = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, text.c_str());
  const ImVec4 box = sizing_label_box(p, ts, clip_bottom);
  dl->AddRectFilled({box.x, box.y}, {box.z, box.w}, premul(25, 25, 25, 225), 16.0f);
  // Moved in by half the stroke width, so the border stays inside the filled box.
  dl->AddRect({box.x + 0.5f, box.y + 0.5f}, {box.z - 0.5f, box.w - 0.5f}, IM_COL32(74, 74, 74, 255), 16.0f, 0, 1.0f);
  dl->AddText(font, 13.0f, {(box.x + box.z - ts.x) / 2, (box.y + box.w - ts.y) / 2}, IM_COL32(230, 230, 230, 255),
              text.c_str());
}

PointerRings pointer_rings_for(feature::PointerRing ring, float size, float hardness, bool alt) {
  PointerRings r;
  r.alt = alt;
  r.hardness = hardness;
  r.size = size;
  switch (ring) {
    case feature::PointerRing::Hardness: r.kind = 1; break;
    case feature::PointerRing::Sign: r.kind = 2; break;
    case feature::PointerRing::Edge: r.kind = 3; break;
    // Other ring kinds become kind 0, for which draw_pointer_rings draws nothing.
    default: r.kind = 0, r.size = 0; break;
  }
  return r;
}

void draw_pointer_rings(ImDrawList* dl, ImVec2 pointer, float zoom, const PointerRings& r) {
  if (r.kind == 0) return;
  const float radius = pointer_ring_radius(r.size, zoom);
  dl->AddCircle(pointer, radius, black(160), 0, 1.5f);
  dl->AddCircle(pointer, radius, grey4(220), 0, 1.0f);
  // The hardness ring needs a radius above 6 and a hardness below 0.95, or it would crowd the
  // outer ring.
  if (r.kind == 1 && r.hardness < 0.95f && radius > 6.0f)
    dl->AddCircle(pointer, radius * std::max(r.hardness, 0.05f), grey4(70), 0, 1.0f);
  if (r.kind == 2) {
    // Alt switches the sign to a true minus, U+2212, instead of the shorter hyphen.
    const char* sign = r.alt ? "\u2212" : "+";
    ImFont* font = ImGui::GetFont();
    const ImVec2 s = font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, sign);
    dl->AddText(font, 14.0f, {pointer.x - s.x / 2, pointer.y - s.y / 2}, white(), sign);
  }
}

}  // namespace overlay
