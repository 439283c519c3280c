/*
 * Changes the document's mode, stopping first to ask when blending or adjustment layers would give
 * another picture. mode_change_command tests the active document and either runs the change at
 * once or opens a question that holds the document's id and both findings. The question is drawn
 * until it is answered or its document is no longer in front. Convert leads to the same
 * run_mode_change as the direct path, so pending edits are committed and developing scans are
 * checked either way.
 */
#include "commands/mode_question.h"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>

#include "commands/command_state.h"
#include "commands/scan_developing.h"
#include "host/library_seam.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "kit/convert_question.h"
#include "kit/widgets.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

void run_mode_change(feature::Context& cx, Command command, Mode to) {
  cx.commands().commit_pending_edits();
  // A change to Rgb skips this check. For other modes a refusal comes after the commit above,
  // which stays done.
  if (to != Mode::Rgb && commands::refuse_while_scan_developing(cx)) return;
  cx.ops().convert_mode(to, command::label_key(command));
}

void mode_change_command(feature::Context& cx, Command command, Mode to) {
  const OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  const Document& d = doc->session.document;
  const std::optional<BlendMode> blend = d.mode_change_alters_blending(to);
  // Choosing the mode the document already has never counts as altering adjustments.
  const bool adjustments = d.mode != to && d.mode_change_alters_adjustments(to);
  if (blend || adjustments) {
    // An earlier question may name another target mode, so it is closed before the new one opens.
    cx.dialogs().close_all_of<ModeQuestion>();
    cx.dialogs().open(std::make_unique<ModeQuestion>(doc->session.id, command, to, blend, adjustments));
    return;
  }
  run_mode_change(cx, command, to);
}

bool ModeQuestion::draw(feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  // Asked about a document the user left or closed: dropped unseen.
  if (cx.library().shown() || !doc || doc->session.id != document_) return true;
  const uint8_t lang = cx.lang();
  const ConvertAnswer answer = convert_or_cancel(
      std::string(modal_id()).c_str(), 440.0f, cx.main_window().modal_frame(), cx.window().input(), lang,
      "mode.blend.title", "mode.blend.convert", [&] {
        const std::string mode(i18n::tr(lang, command::label_key(command_)));
        auto line = [](const std::string& s) { widgets::text(s, 13.0f, widgets::HINT, false, true); };
        if (blend_)
          line(i18n::tr_args(lang, "mode.blend.body", {std::string(i18n::tr(lang, blend_mode_key(*blend_))), mode}));
        if (adjustments_) {
          line(i18n::tr_args(lang, "mode.adjust.before", {mode}));
          // The line about black follows only for Cmyk; the blend and adjustment texts can both
          // appear, blend first.
          if (to_ == Mode::Cmyk) line(std::string(i18n::tr(lang, "mode.adjust.black")));
        }
        ImGui::Dummy(ImVec2(0, 4));
        line(std::string(i18n::tr(lang, "mode.keep.look")));
      });
  // None means no answer yet, and false keeps the question for the next frame. Cancel skips the
  // conversion and ends the question with the same true as Convert.
  if (answer == ConvertAnswer::None) return false;
  if (answer == ConvertAnswer::Convert) run_mode_change(cx, command_, to_);
  return true;
}
