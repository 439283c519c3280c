/*
 * Ticked groups and development settings become a preset that is kept, with the group list, in the
 * shared DevelopCopies state. The command either hands the copy to the library or opens the dialog
 * without a source, and then the document is read only when the copy is confirmed. Opening the
 * dialog reads the remembered groups and a successful copy writes them, so one choice carries over
 * to the next dialog.
 */
#include "features/develop/copy/develop_copy_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "features/develop/shared/develop_copies.h"
#include "host/library_seam.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "kit/widgets.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace {

// The document's settings to copy: the active layer's when it is a raw layer, else the first raw layer's.
std::optional<Develop> document_develop(const feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  if (!doc) return std::nullopt;
  const Session& s = doc->session;
  const std::optional<uint64_t> id = s.developable_raw_layer();
  // The id may be absent and the layer may have no raw part; either way the answer is no settings,
  // so the caller can simply refuse to copy.
  const Layer* l = id ? s.document.layer_by_id(*id) : nullptr;
  if (!l || !l->raw) return std::nullopt;
  return l->raw->develop;
}

}  // namespace

feature::PresetDialogAnswer develop_copy_dialog_ui(uint8_t lang, DevelopCopyState& state, bool enter) {
  feature::PresetDialogAnswer a;
  widgets::text(i18n::tr(lang, "develop.copy.title"), 16.0f, widgets::LIGHT, true);
  ImGui::Dummy(ImVec2(0, 10));
  widgets::text(i18n::tr(lang, "develop.copy.groups"), 11.0f, widgets::DIM);
  feature::group_checkboxes(lang, state.groups, PresetGroup::Balance, PresetGroup::Masks);
  ImGui::Dummy(ImVec2(0, 14));
  const bool usable = !state.groups.empty();
  ImGui::BeginDisabled(!usable);
  if (widgets::primary_button(i18n::tr(lang, "develop.copy.button"))) a.confirm = usable;
  ImGui::EndDisabled();
  // Enter does not pass through the disabled button, so the condition is repeated here: with no
  // group ticked it is ignored and the dialog stays open.
  if (enter && usable) a.confirm = true;
  ImGui::SameLine();
  if (ImGui::Button(std::string(i18n::tr(lang, "cancel")).c_str())) a.cancel = true;
  return a;
}

bool copy_develop_settings(feature::Context& cx, const DevelopCopyState& state) {
  // Given settings win over the document, which is then not read at all.
  const std::optional<Develop> develop = state.develop ? state.develop : document_develop(cx);
  // Both checks come before the first write, so a refused copy leaves the earlier copied settings
  // and remembered groups as they were.
  if (!develop || state.groups.empty()) return false;
  feature::DevelopCopies& copies = cx.state<feature::DevelopCopies>();
  copies.develop_clipboard = make_develop_preset("copy", *develop, state.groups);
  copies.develop_copy_groups = state.groups;
  cx.main_window().toast(i18n::tr_args(cx.lang(), "develop.copied", {feature::group_labels(cx.lang(), state.groups)}),
                         false);
  return true;
}

bool DevelopCopyDialog::draw(feature::Context& cx) {
  feature::PresetDialogAnswer a;
  ModalStyle style;
  style.width = 360.0f;
  const bool enter = enter_pressed(cx.window().input());
  const ModalResponse r =
      show_modal(std::string(modal_id()).c_str(), style, cx.main_window().modal_frame(), cx.window().input(),
                 [&] { a = develop_copy_dialog_ui(cx.lang(), state_, enter); });
  // Confirmation is looked at before cancel and closing, so a frame that reports both still
  // copies.
  if (a.confirm) {
    copy_develop_settings(cx, state_);
    return true;
  }
  return a.cancel || modal_should_close(r);
}

void open_develop_copy_dialog(feature::Context& cx, std::optional<Develop> source) {
  // Ticks in an older dialog that were not copied are lost here, because the new one starts from
  // the groups of the last copy.
  cx.dialogs().close_all_of<DevelopCopyDialog>();
  DevelopCopyState state;
  state.develop = std::move(source);
  const feature::DevelopCopies& copies = cx.state<feature::DevelopCopies>();
  if (copies.develop_copy_groups) {
    state.groups = *copies.develop_copy_groups;
  } else {
    // Until a first copy has been made these five are ticked; Masks is offered too but starts
    // unticked.
    for (PresetGroup g : {PresetGroup::Balance, PresetGroup::Tone, PresetGroup::Presence, PresetGroup::Color,
                          PresetGroup::Detail})
      state.groups.push_back(g);
  }
  cx.dialogs().open(std::make_unique<DevelopCopyDialog>(std::move(state)));
}

void install_develop_copy_dialog(feature::Registry& r) {
  r.state<feature::DevelopCopies>().open_copy_dialog = open_develop_copy_dialog;
  r.add_command({.command = Command::DevelopCopy,
                 .needs_document = true,
                 .available =
                     [](const feature::Context& cx) {
                       const OpenDocument* doc = cx.ops().active_document();
                       return doc && doc->session.developable_raw_layer().has_value();
                     },
                 .run =
                     [](feature::Context& cx) {
                       // An empty source makes the copy fall back to the document's raw layer.
                       if (cx.library().shown()) cx.library().copy_develop();
                       else open_develop_copy_dialog(cx, std::nullopt);
                     },
                 .in_library = [](const feature::Context& cx) { return cx.library().has_current(); }});
}
