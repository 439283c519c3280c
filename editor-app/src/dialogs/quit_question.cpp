/*
 * Runs the quit question each frame and turns its answer into saving, quitting or staying. True
 * from draw means the question is finished, false that it stays for the next frame.
 */
#include "dialogs/quit_question.h"

#include "dialogs/quit_dialogs.h"
#include "host/services/documents/document_ops.h"
#include "host/services/files/files_service.h"
#include "kit/modal_host.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

bool QuitQuestion::draw(feature::Context& cx) {
  // Read anew each frame, so the question ends by itself once nothing is unsaved.
  const std::vector<std::string> names = cx.ops().unsaved_document_names();
  if (names.empty()) return true;
  QuestionAnswer answer;
  const bool enter = enter_pressed(cx.window().input());
  ModalStyle style;
  style.width = 440;
  const ModalResponse r = show_modal(std::string(modal_id()).c_str(), style, cx.main_window().modal_frame(),
                                     cx.window().input(), [&] { quit_prompt_body(cx.lang(), names, enter, answer); });
  // A request to close the modal counts as Cancel only if no button gave a choice in this frame.
  if (modal_should_close(r) && answer.choice == 2) answer.choice = 0;
  if (answer.save) {
    cx.dialogs().close(*this);
    cx.files().save_all_then_quit();
    return true;
  }
  if (answer.choice == 0) return true;
  if (answer.choice == 1) {
    cx.dialogs().close(*this);
    cx.files().quit_now();
    return true;
  }
  return false;
}
