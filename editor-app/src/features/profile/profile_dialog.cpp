/*
 * Draws the modal that picks a colour space, and on OK either converts the active document to it
 * or retags the document with it. The commands open the dialog with a target already chosen;
 * draw() runs each frame, edits `target` and `intent` in place, and returns true once the dialog
 * is finished. The document is looked up afresh in every step instead of being kept, so confirm()
 * checks again that there is one and that its space still differs. Both kinds share the same
 * window, and only Convert shows the rendering intents.
 */
#include "features/profile/profile_dialog.h"

#include <imgui.h>

#include <string>

#include "document/document.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "kit/widgets.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

namespace profile_dialog {

const char* space_name(Space s) {
  switch (s) {
    case Space::Srgb: return "sRGB IEC61966-2.1";
    case Space::AdobeRgb: return "Adobe RGB (1998)";
    case Space::ProPhoto: return "ProPhoto RGB";
    case Space::DisplayP3: return "Display P3";
  }
  return "sRGB IEC61966-2.1";
}

// With no document or an sRGB one the answer is Adobe RGB; with ProPhoto it is sRGB. The offer
// therefore differs from the current space, and OK is enabled from the first frame.
Space preselected_target(std::optional<Space> current) {
  return !current || *current == Space::Srgb ? Space::AdobeRgb : Space::Srgb;
}

}  // namespace profile_dialog

namespace {

enum class Answer : uint8_t { Cancel, Ok, None };

// SPACES and SPACE_TIPS are read with the same index in draw(), whose loop runs to 4: a new space
// needs an entry at the same place in both arrays and a new loop limit.
constexpr Space SPACES[] = {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3};
constexpr const char* SPACE_TIPS[] = {"profile.srgb.tip", "profile.adobe.tip", "profile.prophoto.tip",
                                      "profile.p3.tip"};

void tooltip(uint8_t lang, const char* key) {
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, key)).c_str());
}

}  // namespace

bool ProfileDialog::draw(feature::Context& cx) {
  const OpenDocument* tab = cx.ops().active_document();
  const Space current = tab ? tab->session.document.space : Space::Srgb;
  const uint8_t lang = cx.lang();
  const bool convert = action_ == ProfileAction::Convert;
  // Set by the buttons inside the callback and acted on only after show_modal has returned.
  Answer answer = Answer::None;
  ModalStyle style;
  style.width = 440.0f;
  const std::string id(modal_id());
  const ModalResponse r = show_modal(id.c_str(), style, cx.main_window().modal_frame(), cx.window().input(), [&] {
    widgets::text(i18n::tr(lang, convert ? "cmd.profile.convert" : "cmd.profile.assign"), 16.0f, widgets::LIGHT, true);
    ImGui::Dummy(ImVec2(0, 4));
    widgets::hint_label(i18n::tr_args(lang, "profile.current", {profile_dialog::space_name(current)}));
    ImGui::Dummy(ImVec2(0, 6));
    widgets::hint_label(i18n::tr(lang, convert ? "profile.convert.tip" : "profile.assign.tip"));
    ImGui::Dummy(ImVec2(0, 12));
    for (size_t i = 0; i < 4; ++i) {
      if (ImGui::RadioButton(profile_dialog::space_name(SPACES[i]), target == SPACES[i])) target = SPACES[i];
      tooltip(lang, SPACE_TIPS[i]);
    }
    if (convert) {
      ImGui::Dummy(ImVec2(0, 10));
      ImGui::AlignTextToFramePadding();
      widgets::text(i18n::tr(lang, "profile.intent"), 13.0f, widgets::LIGHT);
      tooltip(lang, "profile.intent.tip");
      const char* keys[] = {"profile.intent.perceptual", "profile.intent.relative"};
      for (uint8_t i = 0; i < 2; ++i) {
        ImGui::SameLine();
        const std::string text(i18n::tr(lang, keys[i]));
        if (ImGui::Selectable(text.c_str(), intent == i, 0, ImGui::CalcTextSize(text.c_str()))) intent = i;
      }
    }
    ImGui::Dummy(ImVec2(0, 18));
    // A target equal to the current space would change nothing, so OK is greyed out. Without a
    // document the current space counts as sRGB.
    ImGui::BeginDisabled(target == current);
    if (ImGui::Button(std::string(i18n::tr(lang, "ok")).c_str())) answer = Answer::Ok;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(std::string(i18n::tr(lang, "cancel")).c_str())) answer = Answer::Cancel;
  });
  // A button pressed in this frame wins over a request to close, so OK is not turned into Cancel.
  if (answer == Answer::None && modal_should_close(r)) answer = Answer::Cancel;
  if (answer == Answer::None) return false;
  if (answer == Answer::Ok) confirm(cx);
  return true;
}

void ProfileDialog::confirm(feature::Context& cx) const {
  // Pending edits go in first, before the document is looked up, so they come ahead of the profile
  // change in the history.
  cx.commands().commit_pending_edits();
  OpenDocument* tab = cx.ops().active_document();
  if (!tab || tab->session.document.space == target) return;
  if (action_ == ProfileAction::Convert) {
    cx.ops().convert_profile(target, intent);
    return;
  }
  // Pushed before the assignment, while the document still carries its old space for undo to
  // return to. The Convert branch has left by now and pushes nothing here.
  cx.commands().push_history("cmd.profile.assign");
  tab->session.document.space = target;
  cx.ops().layer_edited();
}

void install_profile_dialog(feature::Registry& registry) {
  for (const Command c : {Command::ProfileConvert, Command::ProfileAssign})
    registry.add_command({.command = c, .run = [c](feature::Context& cx) {
                            // Closes an open dialog of either kind, so Convert and Assign are
                            // never up together and the target is chosen anew from the document's
                            // space.
                            cx.dialogs().close_all_of<ProfileDialog>();
                            const OpenDocument* tab = cx.ops().active_document();
                            const std::optional<Space> current =
                                tab ? std::optional<Space>(tab->session.document.space) : std::nullopt;
                            const ProfileAction kind =
                                c == Command::ProfileConvert ? ProfileAction::Convert : ProfileAction::Assign;
                            cx.dialogs().open(std::make_unique<ProfileDialog>(kind, current));
                          }});
}
