/*
 * Lists the recovery copies, draws the question about them and deletes a discarded copy from disk.
 * The body only reports the answer; opening or deleting is left to the caller.
 */
#include "dialogs/recovery_dialog.h"

#include <imgui.h>

#include <filesystem>

#include "kit/i18n.h"
#include "kit/widgets.h"

namespace fs = std::filesystem;

std::vector<std::string> recovery_dialog_lines(uint8_t lang, const std::vector<recovery::RecoveryCopy>& copies) {
  std::vector<std::string> lines;
  // Eleven copies give eight bullets and a ninth line with the number 3; eight copies give no
  // extra line.
  for (size_t i = 0; i < copies.size() && i < 8; ++i)
    lines.push_back("\xe2\x80\xa2  " +
                    (copies[i].name.empty() ? std::string(i18n::tr(lang, "app.untitled")) : copies[i].name));
  if (copies.size() > 8) lines.push_back(i18n::tr_args(lang, "recovery.more", {copies.size() - 8}));
  return lines;
}

void recovery_dialog_body(uint8_t lang, const std::vector<recovery::RecoveryCopy>& copies, bool enter,
                          uint8_t& answer) {
  widgets::text(i18n::tr(lang, "recovery.title"), 16.0f, widgets::LIGHT, true);
  ImGui::Dummy(ImVec2(0, 6));
  widgets::text(i18n::tr(lang, "recovery.body"), 13.0f, widgets::HINT, false, true);
  ImGui::Dummy(ImVec2(0, 8));
  const std::vector<std::string> lines = recovery_dialog_lines(lang, copies);
  // Index 8 can only be the line with the remaining number, hence the dimmer colour.
  for (size_t i = 0; i < lines.size(); ++i)
    widgets::text(lines[i], 13.0f, i < 8 ? widgets::LIGHT : widgets::HINT);
  ImGui::Dummy(ImVec2(0, 18));
  if (ImGui::Button(i18n::tr(lang, "recovery.discard").data())) answer = 0;
  const std::string reopen(i18n::tr(lang, "recovery.reopen"));
  ImGui::PushFont(widgets::font(13.0f, true));
  const float w = ImGui::CalcTextSize(reopen.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::PopFont();
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - w);
  if (widgets::primary_button(reopen)) answer = 1;
  // Tested last, so Enter wins over a click on Discard in the same frame.
  if (enter) answer = 1;
}

bool discard_recovery_copy(const fs::path& copy) {
  std::error_code ec;
  fs::remove(copy, ec);
  // Success is judged by what is left, not by the result of remove, so a copy that was already
  // gone counts as deleted. symlink_status looks at the entry itself, so a link whose target is
  // missing still counts as present.
  if (fs::exists(fs::symlink_status(copy, ec))) return false;
  fs::remove(recovery::info_path(copy), ec);
  return !fs::exists(fs::symlink_status(recovery::info_path(copy), ec));
}
