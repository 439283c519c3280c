/*
 * Lays out four colour wheels in a row with the global sliders at the end. The tab works out one
 * cell width from the space available, then each CELLS row names the Wheel of the grade that its
 * cell edits in place. A cell stacks a title row with a reset glyph, the wheel, its readout and
 * the master slider in a child window of its own. The title row is a separate function that other
 * tabs can use.
 */
#include "features/grade/panel/wheels_tab.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "adjust/grade.h"
#include "kit/decimal_text.h"
#include "kit/i18n.h"
#include "kit/slider_texts.h"
#include "kit/widgets.h"
#include "features/grade/panel/color_wheel.h"
#include "features/grade/panel/grade_sliders.h"

namespace {

// Ties a cell to its grade member through a member pointer. `id` names the child window, the wheel
// and the slider's ID scope, so it must differ between rows.
struct CellRow {
  const char* id;
  const char* title;
  const char* tip;
  Wheel Grade::*wheel;
};
constexpr CellRow CELLS[] = {
    {"lift", "grade.lift", "grade.lift.tip", &Grade::lift},
    {"gamma", "grade.gamma", "grade.gamma.tip", &Grade::gamma},
    {"gain", "grade.gain", "grade.gain.tip", &Grade::gain},
    {"offset", "grade.offset", "grade.offset.tip", &Grade::offset},
};

constexpr float GLOBAL_COLUMN = 180.0f;

}  // namespace

// The 5 spacings are the four after the cells and the one after the 8 px gap, so this must change
// along with grade_wheels_tab. A width of 800 with spacing 8 gives (800 - 180 - 8 - 40) / 4 = 143.
float wheel_cell_width(float content_width, float spacing) {
  return std::clamp((content_width - GLOBAL_COLUMN - 8.0f - 5.0f * spacing) * 0.25f, 100.0f, 190.0f);
}

bool grade_title_row(std::string_view title, std::string_view tip, bool reset_shown, float width) {
  ImFont* title_font = widgets::font(12.5f, true);
  // The end pointer is passed because a string_view need not end in a zero byte.
  const float title_w = title_font->CalcTextSizeA(12.5f, 1e9f, 0.0f, title.data(), title.data() + title.size()).x;
  const std::string glyph = widgets::utf8(0xE038);
  // Glyph width, 2 px of frame padding on both sides and the spacing SameLine adds, so that title
  // and glyph are centred together.
  const float glyph_w = reset_shown ? 11.0f + 4.0f + ImGui::GetStyle().ItemSpacing.x : 0.0f;
  const float row_h = ImGui::GetFrameHeight();
  const ImVec2 start = ImGui::GetCursorPos();
  ImGui::SetCursorPosX(start.x + std::max(0.0f, (width - title_w - glyph_w) * 0.5f));
  ImGui::SetCursorPosY(start.y + (row_h - 12.5f) * 0.5f);
  widgets::text(title, 12.5f, widgets::LIGHT, true);
  if (ImGui::IsItemHovered() && !tip.empty()) widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
  bool clicked = false;
  if (reset_shown) {
    ImGui::SameLine();
    ImGui::PushFont(widgets::font(11.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    clicked = ImGui::SmallButton((glyph + "##reset").c_str());
    ImGui::PopStyleVar();
    ImGui::PopFont();
  }
  // Sets the cursor to one fixed row height, so the content below does not jump when the glyph
  // appears.
  ImGui::SetCursorPos(ImVec2(start.x, start.y + row_h));
  return clicked;
}

void grade_wheel_cell(uint8_t lang, const char* id, std::string_view title_key, std::string_view tip_key, Wheel& wheel,
                      float width) {
  // Without padding the child's inner width equals `width`, on which the centring below relies.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild(id, ImVec2(width, 0), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const bool tinted = wheel.x != 0.0f || wheel.y != 0.0f || wheel.master != 0.0f;
  // Resets before the wheel and slider are drawn, so they show the cleared values in this frame.
  if (grade_title_row(i18n::tr(lang, title_key), i18n::tr(lang, tip_key), tinted, width)) wheel = Wheel{};
  // Keeps 60 px of height for the readout and slider, but never goes below 48 px: a cell 143 wide
  // with 150 px left gets a wheel of 90.
  const float size = std::max(std::min(width - 16.0f, ImGui::GetContentRegionAvail().y - 60.0f), 48.0f);
  ImGui::SetCursorPosX(std::max(0.0f, (width - size) * 0.5f));
  color_wheel(id, wheel.x, wheel.y, size);
  const std::string readout = decimals_in_language(wheel_readout(wheel.x, wheel.y), lang);
  const float rw = widgets::font(10.5f)->CalcTextSizeA(10.5f, 1e9f, 0.0f, readout.c_str()).x;
  ImGui::SetCursorPosX(std::max(0.0f, (width - rw) * 0.5f));
  widgets::text(readout, 10.5f, widgets::HINT);
  ImGui::PushID(id);
  grade_slider(lang, "", wheel.master, -1, 1, 0, 2, widgets::signed_hundredths_text, "grade.master.tip");
  ImGui::PopID();
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

void grade_wheels_tab(uint8_t lang, Grade& g) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float c = wheel_cell_width(ImGui::GetContentRegionAvail().x, spacing);
  for (const CellRow& cell : CELLS) {
    grade_wheel_cell(lang, cell.id, cell.title, cell.tip, g.*cell.wheel, c);
    ImGui::SameLine();
  }
  ImGui::Dummy(ImVec2(8.0f, 0));
  ImGui::SameLine();
  grade_global_sliders(lang, GLOBAL_COLUMN, g);
}
