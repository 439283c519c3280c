/*
 * Draws the contents of the two unsaved-changes questions and builds the quit question's texts.
 * Both bodies end in the same answer row, which writes clicks and Enter into the caller's
 * QuestionAnswer and carries out nothing itself. A field is written only when its button or key is
 * used, so the caller must pass a fresh answer each frame.
 */
#include "dialogs/quit_dialogs.h"

#include <imgui.h>

#include "kit/i18n.h"
#include "kit/widgets.h"

namespace {
constexpr size_t LISTED = 8;
constexpr ImU32 ERROR_TEXT = IM_COL32(224, 108, 92, 255);

// The answer row: "leave without saving" at the left in the error colour, Cancel and the primary button at the
// right edge.
void answer_row(uint8_t lang, const char* leave_key, const std::string& save_label, bool enter,
                QuestionAnswer& answer) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ERROR_TEXT));
  if (ImGui::Button(i18n::tr(lang, leave_key).data())) answer.choice = 1;
  ImGui::PopStyleColor();
  const std::string cancel(i18n::tr(lang, "cancel"));
  const ImGuiStyle& st = ImGui::GetStyle();
  // Both buttons are placed from the right edge, so their widths must be known before either is
  // drawn. The save label is measured in the bold font pushed here.
  ImGui::PushFont(widgets::font(13.0f, true));
  const float save_w = ImGui::CalcTextSize(save_label.c_str()).x + st.FramePadding.x * 2;
  ImGui::PopFont();
  const float cancel_w = ImGui::CalcTextSize(cancel.c_str()).x + st.FramePadding.x * 2;
  const float right = ImGui::GetWindowContentRegionMax().x;
  // With right 424, save 90, cancel 70 and spacing 8, Cancel starts at 256 and ends at 326, and
  // the save button starts at 334.
  ImGui::SameLine(right - save_w - st.ItemSpacing.x - cancel_w);
  if (ImGui::Button(cancel.c_str())) answer.choice = 0;
  ImGui::SameLine(right - save_w);
  if (widgets::primary_button(save_label)) answer.save = true;
  // Enter sets save even if another button was clicked in this frame, so a caller that gives
  // saving priority must test save before choice.
  if (enter) answer.save = true;
}
}  // namespace

QuitPromptText quit_prompt_text(uint8_t lang, const std::vector<std::string>& names) {
  QuitPromptText t;
  // A single name goes into the title, so there are no bullets and the save label is the one used
  // for closing a tab.
  if (names.size() == 1) {
    t.title = i18n::tr_args(lang, "quit.title.one", {names[0]});
    t.save_label = i18n::tr(lang, "close.save");
    return t;
  }
  t.title = i18n::tr_args(lang, "quit.title.many", {names.size()});
  for (size_t i = 0; i < names.size() && i < LISTED; ++i) t.bullets.push_back("\xe2\x80\xa2  " + names[i]);
  // Eight names are all listed and leave this false; ten give eight bullets and true.
  t.more = names.size() > LISTED;
  t.save_label = i18n::tr(lang, "quit.save.all");
  return t;
}

void close_prompt_body(uint8_t lang, std::string_view name, bool enter, QuestionAnswer& answer) {
  widgets::text(i18n::tr_args(lang, "close.title", {name}), 16.0f, widgets::LIGHT, true, true);
  ImGui::Dummy(ImVec2(0, 6));
  widgets::text(i18n::tr(lang, "close.body"), 13.0f, widgets::HINT, false, true);
  ImGui::Dummy(ImVec2(0, 18));
  answer_row(lang, "close.confirm", std::string(i18n::tr(lang, "close.save")), enter, answer);
}

void quit_prompt_body(uint8_t lang, const std::vector<std::string>& names, bool enter, QuestionAnswer& answer) {
  const QuitPromptText t = quit_prompt_text(lang, names);
  widgets::text(t.title, 16.0f, widgets::LIGHT, true, true);
  ImGui::Dummy(ImVec2(0, 6));
  // Empty for a single document, which then also gets no gap for the list.
  if (!t.bullets.empty()) {
    for (const std::string& b : t.bullets) widgets::text(b, 13.0f, widgets::LIGHT);
    if (t.more) widgets::text("\xe2\x80\xa6", 13.0f, widgets::HINT);
    ImGui::Dummy(ImVec2(0, 4));
  }
  widgets::text(i18n::tr(lang, "quit.body"), 13.0f, widgets::HINT, false, true);
  ImGui::Dummy(ImVec2(0, 18));
  answer_row(lang, "quit.confirm", t.save_label, enter, answer);
}
