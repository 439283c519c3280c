/*
 * Shows one grading curve at a time and turns pointer gestures on its plot into edits of the point
 * list. Each frame copies the selected curve's points, applies at most one gesture to the copy,
 * stores it back if it changed and then draws the curve from the stored result. The index of the
 * dragged point is the only state kept here between frames; it lives in ImGui's window storage
 * under an id of its own for each curve.
 */
#include "features/grade/panel/curves_tab.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "adjust/grade.h"
#include "color/color.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "features/grade/panel/curve_points.h"
#include "features/grade/panel/grade_colours.h"

namespace {

struct CurveRow {
  const char* label;
  const char* tip;
  bool periodic;
};
// The index here is also the index into Grade::curves and the one strip_colour tests, so the three
// must keep the same order.
constexpr std::array<CurveRow, 5> CURVES = {{
    {"grade.curve.huehue", "grade.curve.huehue.tip", true},
    {"grade.curve.huesat", "grade.curve.huesat.tip", true},
    {"grade.curve.huelum", "grade.curve.huelum.tip", true},
    {"grade.curve.lumsat", "grade.curve.lumsat.tip", false},
    {"grade.curve.satsat", "grade.curve.satsat.tip", false},
}};

constexpr float HIT = 9.0f;

// The outer rectangle runs from top to bottom; values use only y0 to y1, with +1 at y0, 0 at ym
// and -1 at y1.
struct Plot {
  float left, right, top, bottom, y0, y1, ym, h;
  float w() const { return right - left; }
  ImVec2 screen(GradePoint p) const { return ImVec2(left + p.x * w(), ym - p.y * h / 2.0f); }
};

// Distance is measured in screen pixels, so the reach does not change with the plot's size. Where
// points overlap, the first in the list wins.
std::optional<size_t> hit(const Plot& plot, const std::vector<GradePoint>& pts, ImVec2 at) {
  for (size_t i = 0; i < pts.size(); ++i) {
    const ImVec2 s = plot.screen(pts[i]);
    if (std::hypot(s.x - at.x, s.y - at.y) < HIT) return i;
  }
  return std::nullopt;
}

// The colour at position t along the horizontal axis: hue for the first three curves, grey level
// for the fourth, rising chroma at a fixed hue for the last.
ImU32 strip_colour(size_t curve, float t) {
  if (curve < 3) return oklch_colour(0.72f, 0.13f, t * 360.0f);
  if (curve == 3) {
    const int v = static_cast<int>(t * 255.0f);
    return IM_COL32(v, v, v, 255);
  }
  return oklch_colour(0.72f, t * 0.25f, 30.0f);
}

void draw_plot(ImDrawList* dl, const Plot& p, const GradeCurve& c, size_t curve) {
  const bool periodic = CURVES[curve].periodic;
  dl->AddRectFilled(ImVec2(p.left, p.top), ImVec2(p.right, p.bottom), IM_COL32(30, 30, 30, 255), 4.0f);
  for (int i = 0; i < 90; ++i) {
    const float x0 = p.left + static_cast<float>(i) * p.w() / 90.0f, x1 = p.left + static_cast<float>(i + 1) * p.w() / 90.0f;
    const ImU32 col = strip_colour(curve, (static_cast<float>(i) + 0.5f) / 90.0f);
    dl->AddRectFilled(ImVec2(x0, p.bottom - 10.0f), ImVec2(x1, p.bottom), col);
    if (periodic) {
      // Dividing by 7 and adding 22 keeps each channel within 22 to 58, a dark tint of the strip's
      // colour that leaves the curve readable.
      const int r = static_cast<int>((col >> IM_COL32_R_SHIFT) & 0xFF) / 7 + 22;
      const int g = static_cast<int>((col >> IM_COL32_G_SHIFT) & 0xFF) / 7 + 22;
      const int b = static_cast<int>((col >> IM_COL32_B_SHIFT) & 0xFF) / 7 + 22;
      dl->AddRectFilled(ImVec2(x0, p.top), ImVec2(x1, p.bottom - 10.0f), IM_COL32(r, g, b, 255));
    }
  }
  dl->AddLine(ImVec2(p.left, p.ym), ImVec2(p.right, p.ym), IM_COL32(85, 85, 85, 255), 1.0f);
  // These grid lines lie at the values +0.5 and -0.5.
  for (float y : {p.y0 + p.h / 4.0f, p.y0 + 3.0f * p.h / 4.0f})
    dl->AddLine(ImVec2(p.left, y), ImVec2(p.right, y), IM_COL32(44, 44, 44, 255), 1.0f);
  ImVec2 line[201];
  for (int k = 0; k <= 200; ++k) {
    const float x = k == 200 ? 1.0f : static_cast<float>(k) / 200.0f;
    line[k] = p.screen({x, c.eval(x, periodic)});
  }
  dl->AddPolyline(line, 201, widgets::ACCENT, 0, 2.0f);
  for (const GradePoint& pt : used_points(c)) {
    const ImVec2 s = p.screen(pt);
    dl->AddCircleFilled(s, 4.5f, IM_COL32_WHITE);
    dl->AddCircle(s, 4.5f, IM_COL32(0, 0, 0, 255), 0, 1.0f);
  }
}

void selector_row(uint8_t lang, Grade& g, size_t& selected) {
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  for (size_t i = 0; i < CURVES.size(); ++i) {
    std::string label(i18n::tr(lang, CURVES[i].label));
    if (curve_shows_change(g.curves[i])) label += " \xE2\x80\xA2";
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    // The label is first placed on the current row; if its right edge would pass the available
    // width, a new row starts.
    if (i > 0) {
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + size.x > right) ImGui::NewLine();
    }
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(label.c_str(), selected == i, 0, size)) selected = i;
    ImGui::PopID();
  }
  ImGui::SameLine();
  const std::string reset(i18n::tr(lang, "grade.curve.reset"));
  ImGui::BeginDisabled(g.curves[selected].n == 0);
  if (ImGui::SmallButton(reset.c_str())) g.curves[selected] = GradeCurve{};
  ImGui::EndDisabled();
}

}  // namespace

void grade_curves_tab(uint8_t lang, Grade& g, size_t& selected) {
  // Keeps the index valid for both CURVES and g.curves before anything below uses it.
  selected = std::min(selected, CURVES.size() - 1);
  selector_row(lang, g, selected);
  widgets::hint_label(i18n::tr(lang, CURVES[selected].tip));
  ImGui::Dummy(ImVec2(0, 4.0f));

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 size(std::min(avail.x, 760.0f), std::max(avail.y - 6.0f, 90.0f));
  ImGui::PushID("grade-curve");
  ImGui::PushID(static_cast<int>(selected));
  ImGui::InvisibleButton("##plot", size);
  // Taken while both ids are still pushed, so that each curve gets its own slot.
  const ImGuiID slot_id = ImGui::GetID("drag");
  ImGui::PopID();
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  const bool started = ImGui::IsItemActivated(), stopped = ImGui::IsItemDeactivated();
  // The value area leaves 6 px free above and 16 px below, where the bottom 10 px hold the colour
  // strip.
  Plot p{origin.x, origin.x + size.x, origin.y, origin.y + size.y, origin.y + 6.0f, origin.y + size.y - 16.0f, 0, 0};
  p.h = p.y1 - p.y0;
  p.ym = (p.y0 + p.y1) / 2.0f;

  GradeCurve& c = g.curves[selected];
  const bool periodic = CURVES[selected].periodic;
  std::vector<GradePoint> pts = used_points(c);
  ImGuiStorage* st = ImGui::GetStateStorage();
  // The slot holds the index plus one, and 0 means no drag. An index past the end is dropped,
  // since the list may have become shorter since the last frame.
  const int stored = st->GetInt(slot_id, 0);
  std::optional<size_t> drag;
  if (stored > 0 && static_cast<size_t>(stored) <= pts.size()) drag = static_cast<size_t>(stored - 1);
  const ImGuiIO& io = ImGui::GetIO();
  bool changed = false;

  // Tested before the plain press, because the second click of a double click also activates the
  // button and would otherwise take or add a point.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (const std::optional<size_t> i = hit(p, pts, io.MousePos)) {
      pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(*i));
      drag.reset();
      changed = true;
    }
  } else if (started) {
    // A press on a point takes it; a press away from the points adds one on the curve and takes that.
    drag = hit(p, pts, io.MouseClickedPos[0]);
    if (!drag) {
      drag = insert_curve_point(pts, c, (io.MouseClickedPos[0].x - p.left) / p.w(), periodic);
      changed = drag.has_value();
    }
  } else if (active && drag && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
    const ImVec2 m = io.MousePos;
    const bool near = m.x >= p.left - 30 && m.x <= p.right + 30 && m.y >= p.top - 30 && m.y <= p.bottom + 30;
    if (near) {
      // The point takes the pointer's own position. Up to 30 px outside the plot it is held at the
      // edge; a pointer a quarter of p.h above ym gives y = 0.5.
      pts[*drag] = {std::clamp((m.x - p.left) / p.w(), 0.0f, 0.999f), std::clamp((p.ym - m.y) / (p.h / 2.0f), -1.0f, 1.0f)};
    } else {
      // Dragged off the plot: the point goes.
      pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(*drag));
      drag.reset();
    }
    changed = true;
  }
  // Must come after the gestures and before storing: an index is kept only while the button is
  // held.
  if (stopped || !active) drag.reset();
  if (changed) {
    // Storing sorts, so a dragged point can change its index: with points at 0.2 and 0.5, moving
    // the first to 0.6 makes it index 1. Its value is copied before pts is moved from, and finds
    // it again.
    const std::optional<GradePoint> follow = drag ? std::optional<GradePoint>(pts[*drag]) : std::nullopt;
    drag = store_points(c, std::move(pts), follow);
  }
  if (drag) st->SetInt(slot_id, static_cast<int>(*drag) + 1);
  else st->SetInt(slot_id, 0);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The 6 px margin leaves room for the 4.5 px dots of points on the plot's edge.
  dl->PushClipRect(ImVec2(p.left - 6, p.top - 6), ImVec2(p.right + 6, p.bottom + 6), true);
  draw_plot(dl, p, c, selected);
  dl->PopClipRect();
}
