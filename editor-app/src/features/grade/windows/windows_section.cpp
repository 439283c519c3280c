/*
 * Draws the window controls, both as a section of the adjustments panel and as a tab of the
 * grading panel. Both use add_window_row, which runs commands, and windows_list, which edits a
 * copy of the active layer's windows. The copy is compared with the original at the end of the
 * frame, and only a difference reaches set_active_windows. While a mouse button is held that call
 * leaves the full mask pending for a later frame.
 */
#include "features/grade/windows/windows_section.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "features/grade/windows/grade_windows.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

namespace {

using feature::Context;

// Both tables are indexed by the shape's tag, so their order must follow it: circle, linear,
// rectangle, polygon.
constexpr uint32_t KIND_GLYPH[4] = {0xE18A, 0xEB42, 0xE3F0, 0xE6D0};
constexpr const char* KIND_NAME[4] = {"window.circle", "window.linear", "window.rect", "window.polygon"};

// Deleting is only noted here and done after the loop, as erasing during it would shift the rows
// still to be drawn away from their labels.
struct RowEdit {
  bool remove = false;
};

// The three buttons at the row's right end.
void row_buttons(uint8_t lang, MaskPart& w, RowEdit& edit) {
  // Tag 1 is the linear gradient, which gets its own wording for the invert button.
  const bool linear = w.shape.tag() == 1;
  if (widgets::icon_button("del", widgets::utf8(0xE4A6), i18n::tr(lang, "window.delete"), false, true, 22.0f))
    edit.remove = true;
  ImGui::SameLine(0.0f, 2.0f);
  if (widgets::icon_button("inv", widgets::utf8(0xE744), i18n::tr(lang, linear ? "window.invert.linear" : "window.invert"),
                           w.invert, true, 22.0f))
    w.invert = !w.invert;
  ImGui::SameLine(0.0f, 2.0f);
  if (widgets::icon_button("sub", widgets::utf8(w.subtract ? 0xEBD4 : 0xE878),
                           i18n::tr(lang, w.subtract ? "window.subtract" : "window.add"), w.subtract, true, 22.0f))
    w.subtract = !w.subtract;
}

// Rounds to whole percent: 0.256 becomes "26 %".
std::string percent_text(float v) { return std::to_string(std::lround(v * 100.0f)) + " %"; }

void draw_section(Context& cx) {
  const std::vector<MaskPart> windows = feature::active_windows(cx);
  // The section disappears without windows, whereas the tab shows a hint in that case.
  if (windows.empty()) return;
  ImGui::PushID("grade-windows");
  widgets::panel_heading(i18n::tr(cx.lang(), "window.title"));
  add_window_row(cx, 26.0f);
  windows_list(cx);
  ImGui::PopID();
  ImGui::Spacing();
}

}  // namespace

std::vector<std::string> window_labels(const std::vector<MaskPart>& windows, uint8_t lang) {
  std::vector<std::string> out;
  // Numbers run per kind: circle, linear, circle are numbered 1, 1, 2. They are counted anew on
  // each call, so deleting the first circle turns the second into number 1.
  size_t counts[4] = {0, 0, 0, 0};
  for (const MaskPart& w : windows) {
    const uint32_t k = std::min<uint32_t>(w.shape.tag(), 3);
    out.push_back(widgets::utf8(KIND_GLYPH[k]) + "  " + std::string(i18n::tr(lang, KIND_NAME[k])) + " " +
                  std::to_string(++counts[k]));
  }
  return out;
}

void add_window_row(Context& cx, float size) {
  const uint8_t lang = cx.lang();
  const OpenDocument* doc = cx.ops().active_document();
  // Keeps the polygon button lit while corners are being clicked; pressing it then cancels the
  // drawing.
  const bool drawing = cx.state<feature::GradeWindows>().polygon.has_value();
  struct Button {
    const char* id;
    uint32_t glyph;
    const char* tip;
    Command command;
    bool selected, enabled;
  };
  const Button buttons[] = {
      {"circle", 0xE18A, "window.add.circle", Command::WindowCircle, false, true},
      {"rect", 0xE3F0, "window.add.rect", Command::WindowRect, false, true},
      {"linear", 0xEB42, "window.add.linear", Command::WindowLinear, false, true},
      {"polygon", 0xE6D0, "window.add.polygon", Command::WindowPolygon, drawing, true},
      {"selection", 0xEAF6, "window.add.selection", Command::WindowSelection, false,
       doc && doc->session.selection.has_value()},
  };
  for (size_t i = 0; i < std::size(buttons); ++i) {
    const Button& b = buttons[i];
    if (i > 0) ImGui::SameLine(0.0f, 4.0f);
    // The command's own rule is asked as well, since most buttons here are always enabled, even
    // without a document.
    if (widgets::icon_button(b.id, widgets::utf8(b.glyph), i18n::tr(lang, b.tip), b.selected, b.enabled, size) &&
        cx.commands().available(b.command))
      cx.commands().execute(cx.window(), b.command);
  }
}

void windows_list(Context& cx) {
  const uint8_t lang = cx.lang();
  feature::GradeWindows& st = cx.state<feature::GradeWindows>();
  const std::vector<MaskPart> before = feature::active_windows(cx);
  std::vector<MaskPart> work = before;
  if (work.empty()) {
    widgets::hint_label(i18n::tr(lang, "window.none"));
    return;
  }
  // The stored index may come from a layer with more windows or from before an undo, so it is
  // clamped before use.
  size_t sel = std::min(st.selected, work.size() - 1);
  const std::vector<std::string> labels = window_labels(work, lang);
  std::optional<size_t> removal;
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  for (size_t i = 0; i < work.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const ImU32 colour = i == sel ? IM_COL32(0xf0, 0xa6, 0x3a, 255) : IM_COL32(0xe6, 0xe6, 0xe6, 255);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Leaves room for three buttons of 22 and the gaps of 4, 2 and 2 between them: 300 free pixels
    // give a label of 226. It never gets narrower than 40.
    const float label_width = std::max(right - ImGui::GetCursorScreenPos().x - 3 * 22.0f - 8.0f, 40.0f);
    if (ImGui::Selectable(labels[i].c_str(), false, 0, ImVec2(label_width, 22.0f))) sel = i;
    ImGui::PopStyleColor();
    ImGui::SameLine(0.0f, 4.0f);
    RowEdit edit;
    row_buttons(lang, work[i], edit);
    if (edit.remove) removal = i;
    ImGui::PopID();
  }
  if (removal) {
    work.erase(work.begin() + static_cast<std::ptrdiff_t>(*removal));
    // Keeps the index inside the shorter list: deleting the last of three windows while it is
    // selected moves the selection from 2 to 1.
    sel = std::min(sel, work.empty() ? size_t{0} : work.size() - 1);
  }
  // A linear gradient gets no softness slider. The empty test must come first, as the last window
  // may just have been removed.
  if (!work.empty() && work[sel].shape.tag() != 1) {
    const widgets::TypedSliderSpec spec{0.0f, 1.0f, 0.0f, 2, percent_text, i18n::tr(lang, "window.feather.tip")};
    float feather = work[sel].feather;
    ImGui::PushID("feather");
    if (widgets::typed_slider(i18n::tr(lang, "window.feather"), feather, spec).changed) work[sel].feather = feather;
    ImGui::PopID();
  }
  widgets::hint_label(i18n::tr(lang, "window.hint"));
  // Stored outside the comparison below, so choosing another window makes no undo step and renders
  // nothing.
  st.selected = sel;
  if (work != before) {
    // One step per gesture; a softness drag renders only the reduced mask until the button is let go.
    if (cx.tools().begin_gesture_step()) cx.commands().push_history("h.mask.shape");
    const bool held = ImGui::GetIO().MouseDown[0] || ImGui::GetIO().MouseDown[1] || ImGui::GetIO().MouseDown[2];
    // A change made with no button held, such as a typed value, gets both masks at once. During a
    // slider drag the flag set below makes settle render the full mask after the release.
    feature::set_active_windows(cx, std::move(work), !held);
    st.mask_pending = held;
  }
}

void grade_windows_tab(Context& cx) {
  const uint8_t lang = cx.lang();
  ImGui::BeginGroup();
  ImGui::PushItemWidth(320.0f);
  widgets::text(i18n::tr(lang, "window.add.title"), 12.5f, IM_COL32(0xe6, 0xe6, 0xe6, 255), true);
  add_window_row(cx, 30.0f);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320.0f);
  widgets::hint_label(i18n::tr(lang, "grade.windows.hint"));
  ImGui::PopTextWrapPos();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // The list takes the width left, up to 420, and a height of 0 lets the child fill the rest of
  // the tab.
  const float width = std::min(ImGui::GetContentRegionAvail().x, 420.0f);
  ImGui::BeginChild("##grade-windows-list", ImVec2(width, 0.0f), false, ImGuiWindowFlags_NoBackground);
  windows_list(cx);
  // ImGui needs EndChild after every BeginChild, whatever that returned, so the list is not drawn
  // under a condition.
  ImGui::EndChild();
}

void install_grade_windows_section(feature::Registry& r) {
  r.add_panel({"adjustments/windows", draw_section});
}
