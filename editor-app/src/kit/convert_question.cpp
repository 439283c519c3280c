/*
 * Asks through a modal and returns an answer only in the frame where a button or key gives one.
 * The keys are read before the modal is drawn, and its own closing on Escape is switched off so
 * that this function alone decides what the key means.
 */
#include "kit/convert_question.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "kit/i18n.h"
#include "kit/widgets.h"

ConvertAnswer convert_or_cancel(const char* id, float width, ModalFrame& frame, FrameInput& input, uint8_t language,
                                std::string_view title_key, std::string_view convert_key,
                                const std::function<void()>& body) {
  ConvertAnswer answer = ConvertAnswer::None;
  ModalStyle style;
  style.width = width;
  style.escape_closes = false;
  const bool keys = escape_pressed(input, true) || enter_pressed(input);
  (void)show_modal(id, style, frame, input, [&] {
    widgets::text(i18n::tr(language, title_key), 16.0f, widgets::LIGHT, true);
    ImGui::Dummy(ImVec2(0, 6));
    body();
    ImGui::Dummy(ImVec2(0, 18));
    if (ImGui::Button(std::string(i18n::tr(language, convert_key)).c_str())) answer = ConvertAnswer::Convert;
    const std::string cancel(i18n::tr(language, "cancel"));
    ImGui::SameLine();
    // Right-aligns Cancel: with the content edge at 400, text 50 wide and padding 8, it starts at
    // 334. The maximum keeps it from sliding over the convert button in a narrow window.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x -
                                                              ImGui::CalcTextSize(cancel.c_str()).x -
                                                              ImGui::GetStyle().FramePadding.x * 2.0f));
    if (widgets::primary_button(cancel)) answer = ConvertAnswer::Cancel;
  });
  // A key wins over a click on the convert button in the same frame.
  return keys ? ConvertAnswer::Cancel : answer;
}
