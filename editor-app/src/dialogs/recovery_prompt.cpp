#include "dialogs/recovery_prompt.h"

#include "dialogs/recovery_dialog.h"
#include "host/services/files/files_service.h"
#include "kit/modal_host.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

bool RecoveryPrompt::draw(feature::Context& cx) {
  if (copies_.empty()) return true;
  uint8_t answer = 2;
  const bool enter = enter_pressed(cx.window().input());
  ModalStyle style;
  style.width = 440;
  style.escape_closes = false;
  // Neither the backdrop nor Escape closes it: one of the two answers is needed.
  show_modal(std::string(modal_id()).c_str(), style, cx.main_window().modal_frame(), cx.window().input(),
             [&] { recovery_dialog_body(cx.lang(), copies_, enter, answer); });
  if (answer == 1) {
    // Closed first: the copies open as any file would, waiting only for what else holds the user.
    cx.dialogs().close(*this);
    for (const recovery::RecoveryCopy& c : std::exchange(copies_, {})) cx.files().open_path(c.path);
    return true;
  }
  if (answer == 0) {
    for (const recovery::RecoveryCopy& c : std::exchange(copies_, {})) discard_recovery_copy(c.path);
    return true;
  }
  return false;
}
