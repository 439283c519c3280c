/*
 * Runs the curve graph for one frame: channel toggles, then pointer input, then drawing, so the
 * picture shows the edit just made. Pointer edits go through a point list: points_of copies the
 * curve out, curve_press or curve_drag changes the list, and Curve::set_points builds the curve
 * again. The index of the dragged point is kept between frames in the toolkit's storage, under the
 * area's id. Switching channel, releasing the button or removing the point clears it.
 */
#include "features/levels/curves_section.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "kit/i18n.h"
#include "kit/widgets.h"

namespace {

constexpr ImU32 WHITE_CURVE = IM_COL32(230, 230, 230, 255);

ImU32 channel_colour(Mode mode, int c) {
  if (mode == Mode::Rgb) {
    if (c == 1) return IM_COL32(229, 91, 91, 255);
    if (c == 2) return IM_COL32(91, 196, 106, 255);
    if (c == 3) return IM_COL32(91, 141, 229, 255);
  }
  if (mode == Mode::Cmyk) {
    if (c == 1) return IM_COL32(63, 200, 224, 255);
    if (c == 2) return IM_COL32(224, 79, 176, 255);
    if (c == 3) return IM_COL32(232, 212, 58, 255);
  }
  return WHITE_CURVE;
}

ImU32 dimmed(ImU32 c) {
  // The colour is scaled as well as made translucent: 229 becomes 80, and the fixed alpha of 89 is
  // about 0.35 of 255.
  auto part = [&](int shift) { return static_cast<int>(std::lround(((c >> shift) & 0xFF) * 0.35)); };
  return IM_COL32(part(IM_COL32_R_SHIFT), part(IM_COL32_G_SHIFT), part(IM_COL32_B_SHIFT), 89);
}

CurvePoints points_of(const Curve& c) {
  CurvePoints p;
  for (int i = 0; i < std::min<int>(c.n, 16); ++i) p.push_back({c.pts[i].x, c.pts[i].y});
  return p;
}

}  // namespace

std::vector<CurveChannel> curve_channels(Mode mode) {
  switch (mode) {
    case Mode::Gray: return {{0, "channel.gray"}};
    // Lab has no combined entry, so its list starts at 1 and a chosen 0 is replaced by 1 in
    // valid_curve_channel.
    case Mode::Lab: return {{1, "channel.l"}, {2, "channel.a"}, {3, "channel.b"}};
    case Mode::Cmyk:
      return {{0, "channel.cmyk"}, {1, "channel.c"}, {2, "channel.m"}, {3, "channel.y"}, {4, "channel.k"}};
    default: return {{0, "channel.rgb"}, {1, "channel.red"}, {2, "channel.green"}, {3, "channel.blue"}};
  }
}

int valid_curve_channel(Mode mode, int chosen) {
  const std::vector<CurveChannel> list = curve_channels(mode);
  for (const CurveChannel& c : list)
    if (c.index == chosen) return chosen;
  return list.front().index;
}

std::optional<size_t> curve_press(CurvePoints& pts, const Curve& curve, float x, float y, float side) {
  for (size_t i = 0; i < pts.size(); ++i) {
    // Distances are measured in pixels, so the grab radius stays the same at any graph size. The
    // first point in range wins, even when a later one is nearer.
    const float dx = (pts[i].first - x) * side, dy = (pts[i].second - y) * side;
    if (std::sqrt(dx * dx + dy * dy) <= 10.0f) return i;
  }
  if (pts.size() >= 16) return std::nullopt;
  // A press level with an existing point but far above or below it ends here with the list
  // unchanged. On a 280 px area, 0.03 is 8.4 px.
  for (const auto& p : pts)
    if (std::fabs(p.first - x) <= 0.03f) return std::nullopt;
  // The new point takes its height from the curve, not from the press, so y matters only for
  // grabbing. The curve's own value can leave 0..1, hence the clamp.
  pts.push_back({x, std::clamp(curve.eval(x), 0.0f, 1.0f)});
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Sorting may have moved the new point, so its index is looked up. Exact comparison works
  // because x was stored unaltered and the spacing check above ruled out an equal one.
  for (size_t i = 0; i < pts.size(); ++i)
    if (pts[i].first == x) return i;
  return std::nullopt;
}

bool curve_drag(CurvePoints& pts, size_t index, float x, float y, bool outside) {
  if (index >= pts.size()) return false;
  // With only two points left, an outside pointer does not remove anything; the point is clamped
  // to the edge like in any other drag.
  if (outside && pts.size() > 2) {
    pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(index));
    return false;
  }
  x = std::clamp(x, 0.0f, 1.0f);
  y = std::clamp(y, 0.0f, 1.0f);
  const size_t n = pts.size();
  // Limits for x keep the points in order with a gap of 0.03, or a third of the room when that is
  // smaller. Between neighbours at 0.20 and 0.26 the gap is 0.02, so x may run from 0.22 to 0.24.
  float lo = 0.0f, hi = 1.0f;
  if (n > 1) {
    if (index == 0) {
      const float next = pts[1].first;
      hi = next - std::min(next / 3.0f, 0.03f);
    } else if (index == n - 1) {
      const float prev = pts[n - 2].first;
      lo = prev + std::min((1.0f - prev) / 3.0f, 0.03f);
    } else {
      const float prev = pts[index - 1].first, next = pts[index + 1].first;
      const float g = std::min((next - prev) / 3.0f, 0.03f);
      lo = prev + g;
      hi = next - g;
    }
  }
  // The upper limit is raised to at least lo because std::clamp requires an ordered range.
  pts[index] = {std::clamp(x, lo, std::max(lo, hi)), y};
  return true;
}

void curves_section(Curves& curves, Mode mode, int& chosen, uint8_t lang, const levelsui::LevelsHistograms* received) {
  chosen = valid_curve_channel(mode, chosen);
  const ImGuiID area_id = ImGui::GetID("##curve-area");
  // The channel row: one toggle per channel, a dot on the ones whose curve is not the identity.
  for (const CurveChannel& c : curve_channels(mode)) {
    std::string label(i18n::tr(lang, c.key));
    if (!curve_is_identity(curves.curves[c.index])) label += " \xe2\x80\xa2";
    ImGui::PushID(c.index);
    if (widgets::toggle_button(label, chosen == c.index) && chosen != c.index) {
      chosen = c.index;
      // Nothing the graph remembers of one channel carries over to another.
      ImGui::GetStateStorage()->SetInt(area_id, 0);
    }
    ImGui::PopID();
    ImGui::SameLine(0, 4);
  }
  ImGui::NewLine();

  // The lower bound of 20 px also keeps the divisions by s below away from zero in a very narrow
  // panel.
  const float s = std::max(std::min(ImGui::GetContentRegionAvail().x, 280.0f), 20.0f);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##curve-area", ImVec2(s, s));
  const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  const ImVec2 bl(p0.x, p0.y + s);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGuiStorage* memory = ImGui::GetStateStorage();

  Curve& curve = curves.curves[chosen];
  const ImVec2 m = ImGui::GetIO().MousePos;
  const float mx = (m.x - p0.x) / s, my = (bl.y - m.y) / s;
  // The dragged point's index plus one; 0 while none is dragged.
  int dragged = memory->GetInt(area_id, 0);
  if (ImGui::IsItemActivated()) {
    CurvePoints pts = points_of(curve);
    const std::optional<size_t> at = curve_press(pts, curve, std::clamp(mx, 0.0f, 1.0f), std::clamp(my, 0.0f, 1.0f), s);
    // Grabbing an existing point leaves the count as it was, so the curve is rebuilt only when a
    // point was inserted.
    if (pts.size() != curve.n) curve = Curve::set_points(pts);
    dragged = at ? int(*at) + 1 : 0;
  } else if (active && dragged > 0 && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
    CurvePoints pts = points_of(curve);
    const bool outside = m.x < p0.x - 24 || m.x > p0.x + s + 24 || m.y < p0.y - 24 || m.y > bl.y + 24;
    const bool kept = curve_drag(pts, size_t(dragged - 1), mx, my, outside);
    const Curve moved = Curve::set_points(pts);
    // Written only on a real difference, so holding the pointer still does not touch the settings.
    if (!(moved == curve)) curve = moved;
    // The area stays active until the button is released, but with no index left the rest of this
    // drag does nothing.
    if (!kept) dragged = 0;
  }
  if (!active) dragged = 0;
  if (dragged > 0) memory->SetInt(area_id, dragged);
  else memory->SetInt(area_id, 0);

  dl->AddRectFilled(p0, ImVec2(p0.x + s, bl.y), IM_COL32(30, 30, 30, 255), 4.0f);
  for (float f : {0.25f, 0.5f, 0.75f}) {
    dl->AddLine(ImVec2(p0.x + f * s, p0.y), ImVec2(p0.x + f * s, bl.y), IM_COL32(51, 51, 51, 255), 1.0f);
    dl->AddLine(ImVec2(p0.x, p0.y + f * s), ImVec2(p0.x + s, p0.y + f * s), IM_COL32(51, 51, 51, 255), 1.0f);
  }
  if (received) levelsui::draw_levels_histogram(dl, p0, ImVec2(s, s), *received);
  dl->AddLine(bl, ImVec2(p0.x + s, p0.y), IM_COL32(68, 68, 68, 255), 1.0f);
  // The other channels are stroked first so that the chosen curve and its points lie on top.
  for (const CurveChannel& c : curve_channels(mode))
    if (c.index != chosen && !curve_is_identity(curves.curves[c.index]))
      curvesui::draw_curve_line(dl, bl, curves.curves[c.index], s, dimmed(channel_colour(mode, c.index)));
  curvesui::draw_curve_line(dl, bl, curve, s, channel_colour(mode, chosen));
  for (int i = 0; i < std::min<int>(curve.n, 16); ++i) {
    const ImVec2 c(bl.x + curve.pts[i].x * s, bl.y - curve.pts[i].y * s);
    dl->AddRectFilled(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f), IM_COL32(30, 30, 30, 255), 1.0f);
    dl->AddRect(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f),
                dragged == i + 1 ? widgets::ACCENT : WHITE_CURVE, 1.0f, 0, 1.5f);
  }
  if (hovered) {
    const float in = std::clamp(mx, 0.0f, 1.0f), out = std::clamp(curve.eval(in), 0.0f, 1.0f);
    const bool lab_ab = mode == Mode::Lab && (chosen == 2 || chosen == 3);
    char buf[64];
    // Lab's a and b are shown as signed values: 0 reads -128 and 1 reads 127. Other channels read
    // as percentages, 0.25 as 25.
    if (lab_ab) std::snprintf(buf, sizeof buf, "%.0f \xe2\x86\x92 %.0f", in * 255.0 - 128.0, out * 255.0 - 128.0);
    else std::snprintf(buf, sizeof buf, "%.0f \xe2\x86\x92 %.0f", in * 100.0, out * 100.0);
    dl->AddText(widgets::font(11.0f), 11.0f, ImVec2(p0.x + 6, p0.y + 4), widgets::HINT, buf);
    if (!active) {
      const std::string_view tip = i18n::tr(lang, "curves.tip");
      widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
    }
  }
}
