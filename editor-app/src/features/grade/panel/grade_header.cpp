/*
 * Draws the panel's top row in a child window of one frame height: the title and tabs flow from
 * the left, the three buttons are placed by position from the right. A click on a tab goes
 * straight into the shared GradePanel state, and since the body is drawn after the header it shows
 * the new tab in the same frame. Reset overwrites the caller's grade on the spot, while close and
 * export are only reported back for the caller to act on.
 */
#include "features/grade/panel/grade_header.h"

#include <imgui.h>

#include "adjust/grade.h"
#include "host/feature.h"
#include "kit/i18n.h"
#include "kit/widgets.h"

namespace {

// Indexed by the numeric value of GradeTab, so the order here must follow that enum.
constexpr const char* TAB_KEYS[feature::GRADE_TAB_COUNT] = {
    "grade.tab.wheels", "grade.tab.zones", "grade.tab.curves",    "grade.tab.warper",  "grade.tab.harmony",
    "grade.tab.moods",  "grade.tab.lut",   "grade.tab.qualifier", "grade.tab.windows",
};

constexpr float BUTTON = 26.0f;

}  // namespace

std::array<std::string, feature::GRADE_TAB_COUNT> grade_tab_labels(uint8_t lang, const Grade& g, bool has_windows) {
  std::array<std::string, feature::GRADE_TAB_COUNT> out;
  // The mark is added to the finished text, so the width measured later for the tab includes it.
  for (size_t i = 0; i < out.size(); ++i) out[i] = std::string(i18n::tr(lang, TAB_KEYS[i]));
  const std::string mark = " \xE2\x80\xA2";
  if (g.lut.id != 0) out[static_cast<size_t>(feature::GradeTab::Lut)] += mark;
  if (g.qualifier.on) out[static_cast<size_t>(feature::GradeTab::Qualifier)] += mark;
  if (has_windows) out[static_cast<size_t>(feature::GradeTab::Windows)] += mark;
  return out;
}

GradeHeaderResult grade_header_ui(feature::Context& cx, Grade& g, bool has_windows) {
  const uint8_t lang = cx.lang();
  feature::GradePanel& panel = cx.state<feature::GradePanel>();
  GradeHeaderResult out;
  const float row_h = ImGui::GetFrameHeight();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::BeginChild("##grade-header", ImVec2(width, row_h), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const float text_y = (row_h - 14.0f) * 0.5f;
  ImGui::SetCursorPosY(text_y);
  widgets::text(widgets::utf8(0xE8C2) + "  " + std::string(i18n::tr(lang, "grade.title")), 14.0f, widgets::ACCENT,
                true);
  ImGui::SameLine(0.0f, 12.0f);
  const auto labels = grade_tab_labels(lang, g, has_windows);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    ImGui::SetCursorPosY((row_h - ImGui::GetTextLineHeight()) * 0.5f);
    // The label doubles as the ImGui ID; the index keeps two tabs apart even if a translation
    // gives them equal texts.
    ImGui::PushID(static_cast<int>(i));
    // Without an explicit size a Selectable would stretch over the rest of the row.
    const ImVec2 size = ImGui::CalcTextSize(labels[i].c_str());
    if (ImGui::Selectable(labels[i].c_str(), static_cast<size_t>(panel.tab) == i, 0, size))
      panel.tab = static_cast<feature::GradeTab>(i);
    ImGui::PopID();
  }
  // The buttons from the right edge leftwards: close, reset, export.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Taken before Reset can run, so Reset and Export share one enabled state for the whole frame.
  const bool graded = !grade_is_default(g);
  // With width 600 and spacing 8 the buttons start at 574, 540 and 506.
  float x = width - BUTTON;
  ImGui::SetCursorPos(ImVec2(x, (row_h - BUTTON) * 0.5f));
  out.close = widgets::icon_button("##grade-close", widgets::utf8(0xE4F6), i18n::tr(lang, "grade.close"), false, true,
                                   BUTTON);
  x -= BUTTON + spacing;
  ImGui::SetCursorPos(ImVec2(x, (row_h - BUTTON) * 0.5f));
  if (widgets::icon_button("##grade-reset", widgets::utf8(0xE038), i18n::tr(lang, "grade.reset.tip"), false, graded,
                           BUTTON))
    g = Grade{};
  x -= BUTTON + spacing;
  ImGui::SetCursorPos(ImVec2(x, (row_h - BUTTON) * 0.5f));
  const std::string export_tip =
      std::string(i18n::tr(lang, "grade.export")) + "\n" + std::string(i18n::tr(lang, "grade.export.tip"));
  out.export_lut = widgets::icon_button("##grade-export", widgets::utf8(0xEAF0), export_tip, false, graded, BUTTON);
  ImGui::EndChild();
  return out;
}
