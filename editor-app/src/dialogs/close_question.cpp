/*
 * Puts the question on screen in each frame and acts on the answer: save and close, close without
 * saving, or leave the tab open. The document is kept as an id and looked up again on each draw,
 * because tabs can move or go between frames. Returning true ends the question, false shows it
 * again in the next frame.
 */
#include "dialogs/close_question.h"

#include "dialogs/quit_dialogs.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/files/files_service.h"
#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

bool CloseQuestion::draw(feature::Context& cx) {
  // The document was closed meanwhile: the question is dropped.
  const std::optional<size_t> index = cx.ops().tab_index(document_id_);
  const OpenDocument* doc = cx.ops().find_document(document_id_);
  if (!index || !doc) return true;
  const std::string name = doc->name();
  QuestionAnswer answer;
  const bool enter = enter_pressed(cx.window().input());
  ModalStyle style;
  style.width = 420;
  const ModalResponse r = show_modal(std::string(modal_id()).c_str(), style, cx.main_window().modal_frame(),
                                     cx.window().input(), [&] { close_prompt_body(cx.lang(), name, enter, answer); });
  // A dismissed modal counts as Cancel only when no button answered: 2 is unanswered, 0 Cancel, 1
  // close without saving.
  if (modal_should_close(r) && answer.choice == 2) answer.choice = 0;
  if (answer.save) {
    // Another file write runs: the question stays, and says what to wait for.
    if (std::optional<std::string> busy = cx.files().file_write_label()) {
      cx.main_window().toast(i18n::tr_args(cx.lang(), "busy.wait", {*busy}), true);
      return false;
    }
    cx.dialogs().close(*this);
    cx.files().save_then_close(*index);
    return true;
  }
  if (answer.choice == 0) return true;
  if (answer.choice == 1) {
    cx.ops().close_tab(*index, true);
    return true;
  }
  return false;
}
