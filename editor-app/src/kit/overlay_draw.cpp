/*
 * Builds and draws the canvas overlays: outlines, dashes, marching ants, labels and handles. The
 * sampling functions turn shapes into point lists through the caller's mapping functions, and the
 * drawing functions take such lists. Outlined strokes are drawn twice, a wider or darker underlay
 * being possible beneath the stroke itself. Dashing is done here by cutting the line into short
 * polylines, with one running position in the pattern that carries over corners and unseen
 * stretches.
 */
#include "kit/overlay_draw.h"

#include <algorithm>
#include <cmath>

namespace overlay {

void path(ImDrawList* dl, const Points& pts, ImU32 colour, float width, bool closed) {
  if (pts.empty()) return;
  dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour, closed ? ImDrawFlags_Closed : 0, width);
}

// The part [t0, t1] of the segment a..b (length len) inside the rectangle; false when none.
static bool clip_segment(ImVec2 a, ImVec2 b, float len, ImVec4 r, float& t0, float& t1) {
  // t0 and t1 are distances along the segment, not fractions, so `len` must be above zero;
  // dashed_path skips segments without length.
  t0 = 0.0f, t1 = len;
  const float d[2] = {(b.x - a.x) / len, (b.y - a.y) / len};
  const float p[2] = {a.x, a.y}, lo[2] = {r.x, r.y}, hi[2] = {r.z, r.w};
  for (int k = 0; k < 2; ++k) {
    // Parallel to this pair of sides the line never crosses them: it lies wholly between or wholly
    // outside, and dividing by d would be meaningless.
    if (std::fabs(d[k]) < 1e-12f) {
      if (p[k] < lo[k] || p[k] > hi[k]) return false;
      continue;
    }
    // Distances at which the line meets the two sides. From x = -10 heading right, with sides at 0
    // and 100, they are 10 and 110; a length of 50 leaves the part from 10 to 50.
    float e0 = (lo[k] - p[k]) / d[k], e1 = (hi[k] - p[k]) / d[k];
    if (e0 > e1) std::swap(e0, e1);
    t0 = std::max(t0, e0);
    t1 = std::min(t1, e1);
  }
  return t0 <= t1;
}

void dashed_path(ImDrawList* dl, const Points& pts, ImU32 colour, float width, float dash, float gap, float phase) {
  // Written as a negation so that a NaN dash is refused too.
  if (pts.size() < 2 || !(dash > 0.0f)) return;
  const float period = dash + std::max(gap, 0.0f);
  float pos = std::fmod(phase, period);
  // fmod keeps the sign of the phase: with a period of 8, a phase of -3 becomes 5.
  if (pos < 0.0f) pos += period;
  // Dashes are made only where they can be seen: lines across the whole canvas would otherwise become
  // tens of thousands of dashes.
  const ImVec2 cmin = dl->GetClipRectMin(), cmax = dl->GetClipRectMax();
  // The rectangle grows by more than the line width, so the cut ends of dashes fall out of sight.
  const float m = width + 2.0f;
  const ImVec4 clip{cmin.x - m, cmin.y - m, cmax.x + m, cmax.y + m};
  Points run;  // the dash being drawn, across corners
  auto flush = [&] {
    // A run of one point has no length and is dropped.
    if (run.size() >= 2) dl->AddPolyline(run.data(), static_cast<int>(run.size()), colour, 0, width);
    run.clear();
  };
  auto advance = [&](float by) { pos = std::fmod(pos + by, period); };
  if (pos < dash) run.push_back(pts[0]);
  for (size_t i = 1; i < pts.size(); ++i) {
    const ImVec2 a = pts[i - 1], b = pts[i];
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0.0f)) continue;
    float t0 = 0.0f, t1 = len;
    // An unseen segment still moves the pattern on by its length; otherwise the dashes would shift
    // as the view scrolls. If the pattern is inside a dash at the far corner, a new run starts
    // there.
    if (!clip_segment(a, b, len, clip, t0, t1)) {
      flush();
      advance(len);
      if (pos < dash) run.assign(1, b);
      continue;
    }
    // The segment enters the view partway, so the pattern skips ahead to the point of entry.
    if (t0 > 0.0f) {
      flush();
      advance(t0);
      if (pos < dash) run.assign(1, ImVec2{a.x + (b.x - a.x) * (t0 / len), a.y + (b.y - a.y) * (t0 / len)});
    }
    float t = t0;
    while (t < t1) {
      const bool on = pos < dash;
      // Each pass goes to the end of the current dash or gap, or to the end of the visible part.
      // With dash 6, gap 4, position 5 and 12 to cover, the steps are 1 to end the dash, 4 of gap,
      // 6 of dash and 1 of gap.
      const float boundary = on ? dash : period;
      const float step = std::min(boundary - pos, t1 - t);
      t += step;
      pos += step;
      const ImVec2 p{a.x + (b.x - a.x) * (t / len), a.y + (b.y - a.y) * (t / len)};
      if (on) run.push_back(p);
      if (pos >= boundary) {
        if (on) flush();
        if (pos >= period) {
          pos = 0.0f;
          // The next dash starts at this point. It is not flushed when the segment ends, so a dash
          // can bend round a corner.
          run.assign(1, p);
        }
      }
    }
    if (t1 < len) {
      flush();
      advance(len - t1);
      if (pos < dash) run.assign(1, b);
    }
  }
  // Draws the last dash when the path ends in the middle of it.
  flush();
}

void draw_outlined_polyline(ImDrawList* dl, Points pts, Stroke underlay, Stroke stroke, bool closed, bool dashed) {
  // Closing repeats the first point, which works for dashed lines too; `pts` is taken by value so
  // the caller's list stays as it was.
  if (closed && !pts.empty()) pts.push_back(pts.front());
  if (dashed) {
    // Both passes use the same pattern over the same points, so the dashes coincide. The underlay
    // must come first or it would cover the stroke.
    dashed_path(dl, pts, underlay.colour, underlay.width, 6.0f, 4.0f);
    dashed_path(dl, pts, stroke.colour, stroke.width, 6.0f, 4.0f);
  } else {
    path(dl, pts, underlay.colour, underlay.width);
    path(dl, pts, stroke.colour, stroke.width);
  }
}

void draw_outlined_open_polyline(ImDrawList* dl, const Points& pts, Stroke underlay, Stroke stroke, bool dashed) {
  if (pts.size() < 2) return;
  draw_outlined_polyline(dl, pts, underlay, stroke, false, dashed);
}

Points ants_points(const Points& pts) {
  Points kept;
  for (const ImVec2& p : pts) {
    if (!kept.empty()) {
      const float dx = p.x - kept.back().x, dy = p.y - kept.back().y;
      // Drops points less than half a unit from the last kept one (0.25 is the square). Measuring
      // from the kept point lets small steps add up: with steps of 0.3 along a line, every second
      // point stays.
      if (dx * dx + dy * dy < 0.25f) continue;
    }
    kept.push_back(p);
  }
  if (!kept.empty()) kept.push_back(kept.front());
  return kept;
}

bool draw_marching_ants(ImDrawList* dl, const Points& pts, ImVec4 clip, float phase) {
  if (pts.size() < 2) return false;
  float x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
  for (const ImVec2& p : pts) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  // The bounding box is tested first, so an outline that is out of view costs no thinning or
  // dashing. False tells the caller that nothing was drawn.
  if (x1 < clip.x || x0 > clip.z || y1 < clip.y || y0 > clip.w) return false;
  const Points kept = ants_points(pts);
  if (kept.size() > 1) {
    path(dl, kept, IM_COL32(255, 255, 255, 255), 1.0f);
    // Black dashes over the solid white line leave white in the gaps. The pattern repeats every 8,
    // so changing the phase between frames makes it move.
    dashed_path(dl, kept, IM_COL32(0, 0, 0, 255), 1.0f, 4.0f, 4.0f, phase);
  }
  return true;
}

// `align` is 1 for centred on pos.x and 2 for ending there; other values start the text there.
// pos.y is the top of the text, and the plate reaches beyond it: centred text 40 wide at x = 100
// runs from 80 to 120, its plate from 72 to 128.
ImVec4 draw_canvas_label(ImDrawList* dl, ImVec2 pos, int align, std::string_view text) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(LABEL_TEXT_SIZE, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  float left = pos.x;
  if (align == 1) left -= size.x * 0.5f;
  if (align == 2) left -= size.x;
  const ImVec4 plate{left - 8.0f, pos.y - 4.0f, left + size.x + 8.0f, pos.y + size.y + 4.0f};
  dl->AddRectFilled({plate.x, plate.y}, {plate.z, plate.w}, LABEL_BACK, 4.0f);
  dl->AddText(font, LABEL_TEXT_SIZE, {left, pos.y}, LABEL_TEXT, text.data(), text.data() + text.size());
  return plate;
}

void draw_handle(ImDrawList* dl, ImVec2 centre, float radius, ImU32 fill, int underlay_alpha) {
  dl->AddCircleFilled(centre, radius + 1.5f, black(underlay_alpha));
  dl->AddCircleFilled(centre, radius, fill);
}

static Vec2f rotate(Vec2f v, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Gives 96 points without repeating the first, so the caller must close the outline. The turn
// happens before scaling and mapping.
Points sample_ellipse(Vec2f centre, float rx, float ry, float angle, float scale, const ToScreen& map) {
  Points out;
  out.reserve(96);
  for (int i = 0; i < 96; ++i) {
    const float t = static_cast<float>(i) / 96.0f * 2.0f * static_cast<float>(M_PI);
    const Vec2f r = rotate({rx * std::cos(t), ry * std::sin(t)}, angle);
    out.push_back(map(centre.x + r.x * scale, centre.y + r.y * scale));
  }
  return out;
}

Points sample_rect_outline(Vec2f centre, float half_w, float half_h, float angle, float inset, const ToScreen& map) {
  Points out;
  // The corners go round the rectangle in order, so that joining them draws its sides and not its
  // diagonals.
  const float cx[4] = {-1, 1, 1, -1}, cy[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i) {
    const Vec2f r = rotate({cx[i] * (half_w - inset), cy[i] * (half_h - inset)}, angle);
    out.push_back(map(centre.x + r.x, centre.y + r.y));
  }
  return out;
}

Points sample_ellipse_through_geometry(Vec2f centre, float rx, float ry, float angle, float frame_w, float frame_h,
                                       const Forward& forward, const ToScreen& map) {
  // Both axes are multiplied by the longer side, which keeps circles round: in a 3000 by 2000
  // frame, 0.5 is 1500 either way. The floor of 1 covers an empty frame.
  const float side = std::max({frame_w, frame_h, 1.0f});
  Points out;
  // Runs to 96 inclusive, so the last sample comes back to the start and the outline closes by
  // itself.
  for (int i = 0; i <= 96; ++i) {
    const float t = static_cast<float>(i) / 96.0f * 2.0f * static_cast<float>(M_PI);
    const Vec2f r = rotate({rx * std::cos(t), ry * std::sin(t)}, angle);
    // Points that `forward` cannot place are left out, and a line drawn through the result joins
    // the neighbours directly.
    if (auto p = forward({(centre.x + r.x) * side, (centre.y + r.y) * side})) out.push_back(map(p->x, p->y));
  }
  return out;
}

Points sample_line_through_geometry(Vec2f centre, Vec2f direction, float frame_w, float frame_h,
                                    const Forward& forward, const ToScreen& map) {
  const float side = std::max({frame_w, frame_h, 1.0f});
  Points out;
  for (int i = 0; i <= 40; ++i) {
    // s goes from -1 to 1 in steps of 0.05, so the samples reach two lengths of `direction` to
    // either side of the centre. The many samples let the line follow a mapping that bends it.
    const float s = static_cast<float>(i) / 20.0f - 1.0f;
    const Vec2f q{centre.x + direction.x * 2.0f * s, centre.y + direction.y * 2.0f * s};
    if (auto p = forward({q.x * side, q.y * side})) out.push_back(map(p->x, p->y));
  }
  return out;
}

Points concat_points(const Points& a, const Points& b) {
  Points out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace overlay
