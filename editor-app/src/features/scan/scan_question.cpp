/*
 * Asks for the medium while the shared `ScanAskState` flag is up. A frame step opens the dialog
 * when the flag is set, `draw` collects one frame's clicks, and `scan_question_answer` turns them
 * into a toast, a conversion or nothing. The flag is what keeps the question alive: once it is
 * down, `draw` reports the dialog as finished.
 */
#include "features/scan/scan_question.h"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>

#include "features/scan/scan_state.h"
#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "kit/widgets.h"
#include "features/scan/workers/measure.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

namespace {

// The content: title, explanation, the four answers and Cancel.
void scan_ask_dialog_ui(uint8_t lang, std::optional<uint8_t>& answer, bool& cancel) {
  widgets::text(i18n::tr(lang, "scan.ask.title"), 16.0f, widgets::LIGHT, true);
  ImGui::Dummy(ImVec2(0, 6));
  widgets::hint_label(i18n::tr(lang, "scan.ask.body"));
  ImGui::Dummy(ImVec2(0, 12));
  constexpr std::pair<uint8_t, const char*> ANSWERS[] = {{0, "scan.medium.color"},
                                                         {1, "scan.medium.bw"},
                                                         {2, "scan.medium.slide"},
                                                         {SCAN_ANSWER_POSITIVE, "scan.ask.positive"}};
  // The floor of 1 keeps the width positive, since ImGui reads zero as automatic and a negative
  // size as a distance from the right edge.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::PushFont(widgets::font(13.5f));
  for (const auto& [value, key] : ANSWERS)
    if (ImGui::Button(std::string(i18n::tr(lang, key)).c_str(), ImVec2(w, 32.0f))) answer = value;
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 10));
  if (ImGui::Button(std::string(i18n::tr(lang, "cancel")).c_str())) cancel = true;
}

}  // namespace

bool scan_question_answer(feature::Context& cx, std::optional<uint8_t> answer, bool closed) {
  bool& open = cx.state<feature::ScanAskState>().open;
  if (closed) {
    open = false;
    return true;
  }
  if (!answer) return false;
  // The flag drops before the answer is acted on; left set, it would let the frame step open the
  // dialog again.
  open = false;
  if (*answer == SCAN_ANSWER_POSITIVE) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "scan.ask.positive.done")), false);
    return true;
  }
  // Only 0, 1 and 2 go on to be measured; a value such as 3 just ends the question.
  if (*answer > 2) return true;
  const ScanMeasureAnswer m = scanui::measure_scan(cx, ScanPurpose::ConvertAs, *answer);
  // Pending: the request stays queued and the measurement converts when it arrives; impossible: nothing.
  if (m.kind == ScanMeasureAnswer::Kind::Ready)
    if (const auto& apply = cx.state<ScanConversionSteps>().apply) apply(cx, m.samples, *answer);
  return true;
}

bool ScanQuestion::draw(feature::Context& cx) {
  // The flag went down elsewhere (a new document, say): the question goes with it.
  if (!cx.state<feature::ScanAskState>().open) return true;
  const uint8_t lang = cx.lang();
  std::optional<uint8_t> answer;
  bool cancel = false;
  ModalStyle style;
  style.width = 420.0f;
  const ModalResponse r = show_modal(std::string(modal_id()).c_str(), style, cx.main_window().modal_frame(),
                                     cx.window().input(), [&] { scan_ask_dialog_ui(lang, answer, cancel); });
  return scan_question_answer(cx, answer, cancel || modal_should_close(r));
}

void install_scan_question(feature::Registry& r) {
  r.add_frame_step([](feature::Context& cx) {
    // The flag stays up while the dialog is shown, so the lookup keeps a second one from being
    // opened on the next frame.
    if (cx.state<feature::ScanAskState>().open && !cx.dialogs().find<ScanQuestion>())
      cx.dialogs().open(std::make_unique<ScanQuestion>());
  });
}
