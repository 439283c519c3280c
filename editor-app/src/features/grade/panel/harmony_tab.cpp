/*
 * Draws the colour wheel of the grade's hue scheme with its controls, and turns pointer angles
 * into the scheme's key hue. One function picks the dot a press takes; another solves for the key
 * that puts that dot under the pointer. The picked offset outlives the frame in ImGui's state
 * storage, with NAN for no grab. The wheel runs before the controls, so a turn shows in the slider
 * and swatches of the same frame, while a scheme picked there reaches the wheel in the next.
 */
#include "features/grade/panel/harmony_tab.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "adjust/grade_maps.h"
#include "kit/frame_helpers.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "features/grade/panel/grade_colours.h"
#include "features/grade/panel/grade_sliders.h"

namespace {

constexpr float DEG = 0.017453292519943f;

struct SchemeRow {
  Harmony value;
  const char* key;
};
constexpr SchemeRow SCHEMES[] = {
    {Harmony::Off, "grade.harmony.off"},
    {Harmony::Monochrome, "grade.harmony.mono"},
    {Harmony::Analogous, "grade.harmony.analogous"},
    {Harmony::Complementary, "grade.harmony.complementary"},
    {Harmony::SplitComplementary, "grade.harmony.split"},
    {Harmony::Triad, "grade.harmony.triad"},
    {Harmony::Tetrad, "grade.harmony.tetrad"},
};

// Hue 0 points right and hues grow counter-clockwise: screen y runs downwards, hence the minus,
// which the atan2 calls in the wheel mirror.
ImVec2 polar(ImVec2 c, float r, float hue) { return ImVec2(c.x + r * std::cos(hue * DEG), c.y - r * std::sin(hue * DEG)); }

void wheel(Grade& g, float s) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##harmony-wheel", ImVec2(s, s));
  const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  const bool started = ImGui::IsItemActivated(), clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const ImGuiID grab_id = ImGui::GetID("##harmony-grab");
  const ImVec2 c(p0.x + s / 2.0f, p0.y + s / 2.0f);
  const float o = s / 2.0f - 8.0f;
  const ImGuiIO& io = ImGui::GetIO();
  ImGuiStorage* st = ImGui::GetStateStorage();

  if (g.harmony != Harmony::Off && (active || clicked)) {
    const ImVec2 m = io.MousePos;
    // Within 10 pixels of the centre a tiny move swings the angle widely, so the key stays put
    // there.
    if (std::hypot(m.x - c.x, m.y - c.y) > 10.0f) {
      const float a = grade::wrap_degrees(std::atan2(-(m.y - c.y), m.x - c.x) / DEG);
      float* stored = st->GetFloatRef(grab_id, NAN);
      // A press that began in that centre has no offset yet and gets one on the first frame
      // outside it, measured from where the button went down and not from where the pointer is
      // now.
      if (started || clicked || std::isnan(*stored)) {
        const ImVec2 press = io.MouseClickedPos[0];
        const float b = grade::wrap_degrees(std::atan2(-(press.y - c.y), press.x - c.x) / DEG);
        *stored = harmony_grab_offset(g.harmony, g.harmony_hue, b);
      }
      g.harmony_hue = harmony_key_for(a, *stored);
    }
  }
  if (!active || clicked) st->SetFloat(grab_id, NAN);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(p0.x - 4, p0.y - 4), ImVec2(p0.x + s + 4, p0.y + s + 4), true);
  const std::vector<float> palette = grade::harmony_palette(g.harmony, g.harmony_hue);
  for (int i = 0; i < 180; ++i) {
    const float a0 = 2.0f * static_cast<float>(i), a1 = a0 + 2.0f, mid = a0 + 1.0f;
    dl->AddLine(polar(c, o - 8.0f, a0), polar(c, o - 8.0f, a1), oklch_colour(0.72f, 0.14f, mid), 14.0f);
    // Folding the difference takes the short way round: mid 359 mapped to 5 gives -354, folded to
    // 6, so the hue moves to 365.
    const float moved = mid + grade::fold_degrees(grade::harmony_map_hue(palette, mid, g.harmony_strength) - mid);
    dl->AddLine(polar(c, o - 30.0f, a0), polar(c, o - 30.0f, a1), oklch_colour(0.72f, 0.14f, moved), 18.0f);
  }
  // For the smallest wheel, 96, o is 40 and the radius would be -2; the floor keeps it positive.
  dl->AddCircleFilled(c, std::max(o - 42.0f, 1.0f), IM_COL32(38, 38, 38, 255));
  for (float off : grade::harmony_offsets(g.harmony)) {
    const float hue = grade::wrap_degrees(g.harmony_hue + off);
    const ImVec2 at = polar(c, o - 8.0f, hue);
    dl->AddLine(c, at, IM_COL32(90, 90, 90, 90), 1.0f);
    dl->AddCircleFilled(at, 7.0f, oklch_colour(0.72f, 0.15f, hue));
    dl->AddCircle(at, 7.0f, off == 0.0f ? widgets::ACCENT : IM_COL32_WHITE, 0, 2.0f);
  }
  dl->PopClipRect();
}

void controls(uint8_t lang, Grade& g) {
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  for (size_t i = 0; i < std::size(SCHEMES); ++i) {
    const std::string label(i18n::tr(lang, SCHEMES[i].key));
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    if (i > 0) {
      ImGui::SameLine();
      // Tested after SameLine, when the cursor is where this label would really start.
      if (ImGui::GetCursorScreenPos().x + size.x > right) ImGui::NewLine();
    }
    if (ImGui::Selectable(label.c_str(), g.harmony == SCHEMES[i].value, 0, size)) g.harmony = SCHEMES[i].value;
  }
  ImGui::Dummy(ImVec2(0, 4.0f));
  grade_slider(lang, "grade.harmony.key", g.harmony_hue, 0, 360, 55, 0, format_degrees, "grade.harmony.key.tip");
  grade_slider(lang, "grade.harmony.strength", g.harmony_strength, 0, 1, 0.5f, 2, format_percent,
               "grade.harmony.strength.tip");
  bool first = true;
  for (float off : grade::harmony_offsets(g.harmony)) {
    if (!first) ImGui::SameLine();
    first = false;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(34, 22));
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 34, p.y + 22),
                                              oklch_colour(0.72f, 0.15f, g.harmony_hue + off), 4.0f);
  }
  widgets::hint_label(i18n::tr(lang, "grade.harmony.hint"));
}

}  // namespace

// Distances are folded, so a dot just across 0 still counts as near. With offsets 0 and 180, key
// 30 and a press at 200, they are 170 and 10, and 180 is returned. An empty list gives 0.
float harmony_grab_offset(Harmony h, float key, float angle) {
  if (h == Harmony::Monochrome) return 0.0f;
  float best = 0.0f, best_d = INFINITY;
  for (float off : grade::harmony_offsets(h)) {
    const float d = std::fabs(grade::fold_degrees(key + off - angle));
    if (d < best_d) {
      best_d = d;
      best = off;
    }
  }
  return best;
}

// A pointer at 10 with offset 180 gives -170, wrapped to 190; the dot then sits at 370, which is
// 10 again.
float harmony_key_for(float angle, float grab_offset) { return grade::wrap_degrees(angle - grab_offset); }

void grade_harmony_tab(uint8_t lang, Grade& g) {
  const float s = std::clamp(ImGui::GetContentRegionAvail().y - 4.0f, 96.0f, 300.0f);
  wheel(g, s);
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::BeginChild("##harmony-controls", ImVec2(300.0f, 0), false, ImGuiWindowFlags_NoScrollbar);
  controls(lang, g);
  ImGui::EndChild();
}
