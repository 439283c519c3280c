/*
 * Lays out a column each for shadows, midtones and highlights, then a narrower one with a diagram
 * and the two range sliders. The columns edit their Zone of the grade in place, with the title row
 * shared with the wheels tab. The diagram plots the weights that grade::zone_weights gives for the
 * current ranges over a grey strip of exposures. After both sliders have run, repair_zone_ranges
 * puts a crossed pair back in order.
 */
#include "features/grade/panel/zones_tab.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "adjust/grade.h"
#include "adjust/grade_maps.h"
#include "color/space.h"
#include "kit/i18n.h"
#include "kit/slider_texts.h"
#include "kit/widgets.h"
#include "features/grade/panel/color_wheel.h"
#include "features/grade/panel/grade_sliders.h"
#include "features/grade/panel/wheels_tab.h"

namespace {

constexpr float RANGE_COLUMN = 190.0f;

// `wheel` names both the child window and the colour wheel, so it must differ between rows.
struct ZoneRow {
  const char* title;
  const char* tip;
  const char* wheel;
  Zone Grade::*zone;
};
constexpr ZoneRow ZONES[] = {
    {"grade.shadows", "grade.shadows.tip", "zs", &Grade::shadows},
    {"grade.midtones", "grade.midtones.tip", "zm", &Grade::midtones},
    {"grade.highlights", "grade.highlights.tip", "zh", &Grade::highlights},
};

void zone_column(uint8_t lang, const ZoneRow& row, Zone& z, float w) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild(row.wheel, ImVec2(w, 0), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // Covers the sliders as well as the wheel, so the reset glyph also appears when only exposure or
  // saturation was changed.
  const bool set = z.x != 0.0f || z.y != 0.0f || z.exposure != 0.0f || z.saturation != 0.0f;
  if (grade_title_row(i18n::tr(lang, row.title), i18n::tr(lang, row.tip), set, w)) z = Zone{};
  // Leaves 96 px of height for the two sliders below, with 48 px as the smallest wheel.
  const float size = std::max(std::min(w - 40.0f, ImGui::GetContentRegionAvail().y - 96.0f), 48.0f);
  ImGui::SetCursorPosX(std::max(0.0f, (w - size) * 0.5f));
  color_wheel(row.wheel, z.x, z.y, size);
  grade_slider(lang, "grade.zone.exposure", z.exposure, -2, 2, 0, 2, widgets::stops_value_text,
               "grade.zone.exposure.tip");
  grade_slider(lang, "grade.zone.saturation", z.saturation, -1, 1, 0, 2, widgets::signed_hundredths_text,
               "grade.zone.saturation.tip");
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

// The grey strip of exposures and the three weight curves over it.
void zone_diagram(const Grade& g, float width) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 40.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float t = p0.y, left = p0.x, seg = width / 60.0f;
  for (int i = 0; i < 60; ++i) {
    // 60 steps cover 10 stops from -6 to 4, each sampled at its middle. Exposure 0 stands for
    // linear 0.18, and step 51, at about 2.58 stops, is the first to reach the limit of 1, so the
    // strip ends in white.
    const float lin = std::min(1.0f, 0.18f * std::exp2((static_cast<float>(i) + 0.5f) * 10.0f / 60.0f - 6.0f));
    const int v = static_cast<int>(std::lround(color::srgb_encode(lin) * 255.0f));
    const float x = left + static_cast<float>(i) * seg;
    // The extra half pixel overlaps the next step and hides seams at fractional widths.
    dl->AddRectFilled(ImVec2(x, t + 22.0f), ImVec2(x + seg + 0.5f, t + 40.0f), IM_COL32(v, v, v, 255));
  }
  const ImU32 colours[3] = {IM_COL32(90, 140, 230, 255), IM_COL32(200, 200, 200, 255), IM_COL32(240, 190, 90, 255)};
  for (int zone = 0; zone < 3; ++zone) {
    ImVec2 pts[61];
    for (int i = 0; i <= 60; ++i) {
      // The last point is set outright, so the curve ends at exactly 4 stops and the right edge
      // without rounding error.
      const float e = i == 60 ? 4.0f : static_cast<float>(i) * 10.0f / 60.0f - 6.0f;
      const grade::ZoneWeights zw = grade::zone_weights(e, g.low_range, g.high_range);
      const float weight = zone == 0 ? zw.shadows : zone == 1 ? zw.midtones : zw.highlights;
      // Weight 0 lies 20 px below the top and weight 1 at 2 px, which keeps the curves above the
      // strip at 22 px.
      pts[i] = ImVec2(i == 60 ? left + width : left + static_cast<float>(i) * seg, t + 20.0f - 18.0f * weight);
    }
    dl->AddPolyline(pts, 61, colours[zone], 0, 1.5f);
  }
}

}  // namespace

// The 4 spacings are the three after the columns and the one after the 8 px gap. A width of 700
// with spacing 8 gives (700 - 190 - 8 - 32) / 3, about 157.
float zone_column_width(float content_width, float spacing) {
  return std::clamp((content_width - RANGE_COLUMN - 8.0f - 4.0f * spacing) / 3.0f, 110.0f, 210.0f);
}

void repair_zone_ranges(float& low, float& high, bool low_changed, bool high_changed) {
  // Equal edges are allowed and stay as they are.
  if (!(low > high)) return;
  // The edge just moved stops at the other one: low dragged to 0.4 while high is 0.1 becomes 0.1.
  // If neither slider changed, a crossed pair is left alone.
  if (low_changed) low = high;
  else if (high_changed) high = low;
}

void grade_zones_tab(uint8_t lang, Grade& g) {
  const float w = zone_column_width(ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemSpacing.x);
  for (const ZoneRow& row : ZONES) {
    zone_column(lang, row, g.*row.zone, w);
    ImGui::SameLine();
  }
  ImGui::Dummy(ImVec2(8.0f, 0));
  ImGui::SameLine();
  ImGui::BeginChild("##zone-ranges", ImVec2(RANGE_COLUMN, 0), false, ImGuiWindowFlags_NoScrollbar);
  zone_diagram(g, RANGE_COLUMN);
  ImGui::Dummy(ImVec2(0, 4.0f));
  // The two sliders overlap from -0.5 to 0.5, where low can pass high; their results tell the
  // repair which edge was moved.
  const bool low = grade_slider(lang, "grade.low.range", g.low_range, -5, 0.5f, -1.5f, 2, widgets::stops_value_text,
                                "grade.low.range.tip");
  const bool high = grade_slider(lang, "grade.high.range", g.high_range, -0.5f, 5, 1.5f, 2,
                                 widgets::stops_value_text, "grade.high.range.tip");
  repair_zone_ranges(g.low_range, g.high_range, low, high);
  widgets::hint_label(i18n::tr(lang, "grade.zones.hint"));
  ImGui::EndChild();
}
