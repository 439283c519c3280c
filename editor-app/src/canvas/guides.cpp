/*
 * Pointer positions are brought from the screen into document pixels, where a guide is a point and
 * an angle, and a small state machine turns successive frames of input into edits of the guide
 * list. A ruler, or a press that guides_interact finds on a guide, sets the drag kind; later calls
 * carry the guide along until no button is down, which ends the gesture. Hover, drawing and the
 * readouts read that same state without changing it. Hit distances are judged in screen units, so
 * the reach stays the same whatever the zoom.
 */
#include "canvas/guides.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/overlay_draw.h"
#include "canvas/rulers.h"

namespace {
constexpr float PI = 3.14159265358979f;

// The inverse of to_screen_point; zoom must not be zero.
Vec2f to_image(const GuideInput& in, Vec2f p) { return {(p.x - in.origin.x) / in.zoom, (p.y - in.origin.y) / in.zoom}; }

// The cross product of the line's unit direction with the offset to p gives the perpendicular
// distance. It is in document pixels, so callers scale either it or their limit by the zoom.
float line_distance(const Guide& g, Vec2f p) {
  return std::fabs(std::cos(g.angle) * (p.y - g.y) - std::sin(g.angle) * (p.x - g.x));
}
float point_distance(const Guide& g, Vec2f p) { return std::hypot(g.x - p.x, g.y - p.y); }
}  // namespace

// True when the line is nearer to vertical than to horizontal; the absolute value makes both
// directions along the line count alike.
bool Guide::steep() const { return std::fabs(std::sin(angle)) > 0.70710677f; }

Guide Guide::rotate_toward(float px, float py) const {
  const float dx = px - x, dy = py - y;
  // A pointer on the guide's own point gives no direction, so the angle is kept.
  if (std::hypot(dx, dy) < 0.001f) return *this;
  // A line looks the same after a half turn, so the result is brought within a quarter turn of the
  // old angle. From angle 0, a pointer straight to the left gives pi, which becomes 0 instead of
  // flipping the line.
  float t = std::atan2(dy, dx);
  while (t - angle > PI / 2) t -= PI;
  while (t - angle < -PI / 2) t += PI;
  Guide g = *this;
  g.angle = t;
  return g;
}

// Clearing preview_inside matters: a release before the pointer reaches the canvas then adds no
// guide.
void GuideState::begin_create(bool from_left_ruler) {
  drag = GuideDrag::Create;
  from_left = from_left_ruler;
  preview_inside = false;
}

// at() throws on an index out of range, before anything is erased.
Guide remove_guide(std::vector<Guide>& guides, size_t index) {
  Guide g = guides.at(index);
  guides.erase(guides.begin() + static_cast<ptrdiff_t>(index));
  return g;
}

// A true result guarantees that the pointer is set; guides_interact and hovered_guide dereference
// it on that ground.
bool guides_grabbable(const GuideInput& in) {
  return in.document && !in.hidden && !in.transform_active && in.pointer && in.canvas.contains(*in.pointer) &&
         (in.move_tool || (in.ctrl && !in.crop_tool));
}

GuideOutcome guides_interact(GuideState& st, const GuideInput& in) {
  GuideOutcome out;
  if (!in.document || in.hidden) return out;
  const std::optional<Vec2f> img = in.pointer ? std::optional<Vec2f>(to_image(in, *in.pointer)) : std::nullopt;
  switch (st.drag) {
    case GuideDrag::None: {
      if (!guides_grabbable(in)) return out;
      std::optional<size_t> point_hit, line_hit;
      float best = std::numeric_limits<float>::infinity();
      // The reach of 5 screen units in document pixels: 10 at zoom 0.5, 2.5 at zoom 2.
      const float reach = 5.0f / std::max(in.zoom, 0.000001f);
      for (size_t i = 0; i < st.guides.size(); ++i) {
        const Guide& g = st.guides[i];
        // The first point within reach ends the search and beats a line found earlier. Among lines
        // the nearest wins, and the earlier guide on a tie.
        if (in.zoom * point_distance(g, *img) <= 6.5f) {
          point_hit = i;
          break;
        }
        const float d = line_distance(g, *img);
        if (d <= reach && (!line_hit || d < best)) {
          line_hit = i;
          best = d;
        }
      }
      if (!point_hit && !line_hit) return out;
      // Alt turns a grab anywhere along the line into a rotation, as if its point had been caught.
      const bool point_mode = point_hit || in.alt;
      const size_t chosen = point_hit ? *point_hit : *line_hit;
      Guide& g = st.guides[chosen];
      out.cursor = point_mode ? CanvasCursor::OpenHand : g.steep() ? CanvasCursor::ResizeEW : CanvasCursor::ResizeNS;
      out.taken = true;
      if (in.double_click) {
        g.angle = g.steep() ? PI / 2 : 0.0f;
      } else if (in.drag_started) {
        if (point_mode) {
          // A point outside the canvas would be a pivot out of sight. It slides along its own line
          // to the spot nearest the pointer, which leaves the line where it was: a horizontal
          // guide with x at -500 and the pointer at 200 gets t = 700 and x = 200.
          const Vec2f s = to_screen_point(in, g);
          if (!in.canvas.contains(s)) {
            const float c = std::cos(g.angle), sn = std::sin(g.angle);
            const float t = c * (img->x - g.x) + sn * (img->y - g.y);
            g.x += t * c;
            g.y += t * sn;
          }
          st.drag = GuideDrag::Rotate;
        } else {
          st.drag = GuideDrag::Move;
        }
        st.drag_index = chosen;
      }
      return out;
    }
    case GuideDrag::Move:
    case GuideDrag::Rotate: {
      out.taken = true;
      // The list may have become shorter since the drag began, so the stored index is checked
      // before use.
      if (st.drag_index >= st.guides.size()) {
        st.drag = GuideDrag::None;
        return out;
      }
      Guide& g = st.guides[st.drag_index];
      if (img) {
        if (st.drag == GuideDrag::Move) {
          const float c = std::cos(g.angle), sn = std::sin(g.angle);
          // The signed distance from line to pointer, applied along the normal (-sin, cos), so the
          // point does not slide along the line. At angle 0 with y = 100 and the pointer at y =
          // 130, d is 30: y becomes 130 and x stays.
          const float d = c * (img->y - g.y) - sn * (img->x - g.x);
          g.x -= sn * d;
          g.y += c * d;
        } else {
          g = g.rotate_toward(img->x, img->y);
        }
        out.cursor = CanvasCursor::ClosedHand;
      }
      if (!in.button_down) {
        // Only a move that ends outside the canvas deletes the guide; a rotation may end anywhere.
        // g refers into the list and must not be used after the removal.
        if (st.drag == GuideDrag::Move && in.pointer && !in.canvas.contains(*in.pointer))
          remove_guide(st.guides, st.drag_index);
        st.drag = GuideDrag::None;
      }
      return out;
    }
    case GuideDrag::Create: {
      out.taken = true;
      // Without a pointer position the preview and preview_inside keep their last values, and a
      // release is decided by those.
      if (in.pointer) {
        st.preview.angle = st.from_left ? PI / 2 : 0.0f;
        out.cursor = st.from_left ? CanvasCursor::ResizeEW : CanvasCursor::ResizeNS;
        if (in.canvas.contains(*in.pointer)) {
          st.preview.x = img->x;
          st.preview.y = img->y;
          st.preview_inside = true;
        } else {
          st.preview_inside = false;
        }
      }
      if (!in.button_down) {
        // The guide joins the list only here, so until the release there is nothing to undo.
        if (st.preview_inside) st.guides.push_back(st.preview);
        st.preview_inside = false;
        st.drag = GuideDrag::None;
      }
      return out;
    }
  }
  return out;
}

Vec2f to_screen_point(const GuideInput& in, const Guide& g) {
  return {in.origin.x + in.zoom * g.x, in.origin.y + in.zoom * g.y};
}

std::optional<size_t> hovered_guide(const GuideState& st, const GuideInput& in) {
  // During a move or rotation draw_guides highlights the dragged guide by its index, so no other
  // one is looked for.
  if (st.drag != GuideDrag::None && st.drag != GuideDrag::Create) return std::nullopt;
  if (!guides_grabbable(in)) return std::nullopt;
  const Vec2f img = to_image(in, *in.pointer);
  for (size_t i = 0; i < st.guides.size(); ++i) {
    const Guide& g = st.guides[i];
    if (in.zoom * line_distance(g, img) <= 5.0f) return i;
    if (in.zoom * point_distance(g, img) <= 6.5f) return i;
  }
  return std::nullopt;
}

std::string guide_readout(const Guide& g, RulerUnit unit, double ppi, uint8_t language) {
  const bool steep = g.steep();
  const double v = steep ? g.x : g.y;
  std::string number;
  switch (unit) {
    case RulerUnit::Px: number = format_ruler_number(v, 0, language); break;
    case RulerUnit::Cm: number = format_ruler_number(v / (ppi / 2.54), 2, language); break;
    case RulerUnit::In: number = format_ruler_number(v / ppi, 2, language); break;
  }
  return std::string(steep ? "x" : "y") + " " + number + " " + ruler_unit_abbreviation(unit);
}

std::string guide_angle_readout(const Guide& g, uint8_t language) {
  // Rotation can carry the angle beyond a half turn, so it is folded back into -90 to 90 degrees.
  // A steep guide at -80 degrees gives -170, then 10, the same as one at 100 degrees.
  float a = g.steep() ? g.angle - PI / 2 : g.angle;
  while (a > PI / 2) a -= PI;
  while (a < -PI / 2) a += PI;
  return format_ruler_number(a * 57.29578f, 2, language) + "\u00B0";
}

std::optional<std::string> guide_pointer_readout(const GuideState& st, bool pointer_known, RulerUnit unit,
                                                 double ppi, uint8_t language) {
  if (!pointer_known) return std::nullopt;
  switch (st.drag) {
    case GuideDrag::Rotate:
      if (st.drag_index < st.guides.size()) return guide_angle_readout(st.guides[st.drag_index], language);
      return std::nullopt;
    case GuideDrag::Move:
      if (st.drag_index < st.guides.size()) return guide_readout(st.guides[st.drag_index], unit, ppi, language);
      return std::nullopt;
    case GuideDrag::Create:
      if (st.preview_inside) return guide_readout(st.preview, unit, ppi, language);
      return std::nullopt;
    case GuideDrag::None: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::pair<ImVec2, ImVec2>> clip_line_to_rect(ImVec2 p, ImVec2 d, RectF r) {
  // The line is p + t * d with t open at both ends; each axis narrows lo..hi to the part within
  // its two edges. For p = (50, 20), d = (1, 0) and a rectangle from 0 to 100 both ways, t runs
  // from -50 to 50. d must not be zero in both axes, or the bounds stay infinite.
  double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
  auto axis = [&](double pv, double dv, double a, double b) {
    // A line parallel to this pair of edges never crosses them: it lies between them for its whole
    // length or misses the rectangle.
    if (std::fabs(dv) < 1e-9) return pv >= a && pv <= b;
    double t0 = (a - pv) / dv, t1 = (b - pv) / dv;
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
    return true;
  };
  if (!axis(p.x, d.x, r.x0, r.x1) || !axis(p.y, d.y, r.y0, r.y1)) return std::nullopt;
  // Written as a negation so that NaN bounds are refused too.
  if (!(lo <= hi)) return std::nullopt;
  return std::make_pair(ImVec2{static_cast<float>(p.x + lo * d.x), static_cast<float>(p.y + lo * d.y)},
                        ImVec2{static_cast<float>(p.x + hi * d.x), static_cast<float>(p.y + hi * d.y)});
}

void draw_guides(ImDrawList* dl, const GuideState& st, const GuideInput& in) {
  if (!in.document || in.hidden) return;
  const std::optional<size_t> hover = hovered_guide(st, in);
  auto one = [&](const Guide& g, bool highlighted, bool with_point) {
    const ImVec2 p{in.origin.x + in.zoom * g.x, in.origin.y + in.zoom * g.y};
    const auto seg = clip_line_to_rect(p, {std::cos(g.angle), std::sin(g.angle)}, in.canvas);
    if (!seg) return;
    // The wider, translucent black line goes first, as an outline that keeps the thin orange one
    // visible on bright photos.
    dl->AddLine(seg->first, seg->second, IM_COL32(0, 0, 0, 80), 3.0f);
    dl->AddLine(seg->first, seg->second, IM_COL32(240, 166, 58, highlighted ? 255 : 191), 1.0f);
    if (highlighted && with_point) {
      dl->AddCircleFilled(p, 6.0f, IM_COL32(0, 0, 0, 150));
      dl->AddCircleFilled(p, 4.5f, IM_COL32(240, 166, 58, 255));
    }
  };
  for (size_t i = 0; i < st.guides.size(); ++i) {
    const bool dragged = (st.drag == GuideDrag::Move || st.drag == GuideDrag::Rotate) && st.drag_index == i;
    one(st.guides[i], dragged || hover == i, true);
  }
  // The preview is not in the list yet, so the loop above does not draw it.
  if (st.drag == GuideDrag::Create && st.preview_inside) one(st.preview, true, false);
}

void draw_guide_readout(ImDrawList* dl, ImVec2 pointer, const std::string& text) {
  ImFont* font = ImGui::GetFont();
  // Measured with the font and size used for drawing below, so that the box fits the text.
  const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, text.c_str());
  const ImVec2 tl{pointer.x + 14.0f, pointer.y + 10.0f};
  dl->AddRectFilled({tl.x - 6.0f, tl.y - 3.0f}, {tl.x + size.x + 6.0f, tl.y + size.y + 3.0f}, IM_COL32(0, 0, 0, 190),
                    4.0f);
  dl->AddText(font, 12.0f, tl, IM_COL32(230, 230, 230, 255), text.c_str());
}
