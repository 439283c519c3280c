/*
 * Runs the dialog that names a preset, ticks its groups and saves it from the active layer.
 * Opening it fills a PresetSaveState that the dialog then owns; each frame the body edits that
 * state and answers with confirm or cancel. On confirm the dialog hands the state to the save
 * function, which reads the layer at that moment rather than when the dialog was opened. The two
 * commands differ in the preset kind they pass and in the layer they need.
 */
#include "features/develop/presets/preset_save_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>

#include "develop/preset_files.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "kit/widgets.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace {

// Counts the closing zero, so a name holds at most 255 bytes of text.
constexpr size_t NAME_BYTES = 256;

}  // namespace

feature::PresetDialogAnswer preset_save_dialog_ui(uint8_t lang, PresetSaveState& state, bool enter) {
  feature::PresetDialogAnswer a;
  widgets::text(i18n::tr(lang, state.kind == PresetKind::Develop ? "preset.save.develop" : "preset.save.edit"), 16.0f,
                widgets::LIGHT, true);
  ImGui::Dummy(ImVec2(0, 10));
  char buf[NAME_BYTES];
  // A longer name is cut at a whole UTF-8 character. With a two-byte character at bytes 254 and
  // 255, n starts at 255, finds a continuation byte there, steps back to 254 and leaves the
  // character out.
  size_t n = std::min(state.name.size(), NAME_BYTES - 1);
  while (n > 0 && n < state.name.size() && (static_cast<unsigned char>(state.name[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buf, state.name.data(), n);
  buf[n] = 0;
  // Not while the window is measured unseen (a modal's first frame): the request would be lost with it.
  if ((state.focus_name || !ImGui::IsAnyItemActive()) && ImGui::GetCurrentWindow()->HiddenFramesCannotSkipItems == 0) {
    // Applies to the next widget, so no other item may come between this and the name field.
    // Besides the first request, the focus returns here whenever no item is active.
    ImGui::SetKeyboardFocusHere();
    state.focus_name = false;
  }
  ImGui::SetNextItemWidth(-FLT_MIN);
  const bool entered = ImGui::InputTextWithHint("##preset-name", i18n::tr(lang, "preset.name").data(), buf, sizeof buf,
                                                ImGuiInputTextFlags_EnterReturnsTrue);
  // Copied back every frame, since with EnterReturnsTrue the field's result reports Enter and not
  // an edit.
  state.name = buf;
  ImGui::Dummy(ImVec2(0, 10));
  widgets::text(i18n::tr(lang, "preset.groups"), 11.0f, widgets::DIM);
  if (state.kind == PresetKind::Develop)
    feature::group_checkboxes(lang, state.groups, PresetGroup::Balance, PresetGroup::Masks);
  else
    feature::group_checkboxes(lang, state.groups, PresetGroup::Light, PresetGroup::Film);
  ImGui::Dummy(ImVec2(0, 14));
  // Worked out after the field and the check boxes, so this frame's edits already count. A name
  // that yields an empty file stem can't be saved.
  const bool usable = !preset_file_stem(state.name).empty() && !state.groups.empty();
  ImGui::BeginDisabled(!usable);
  if (widgets::primary_button(i18n::tr(lang, "preset.save.button"))) a.confirm = usable;
  ImGui::EndDisabled();
  // Enter can come from the caller or from the name field; either is ignored while the name or the
  // groups are not usable.
  if ((enter || entered) && usable) a.confirm = true;
  ImGui::SameLine();
  if (ImGui::Button(std::string(i18n::tr(lang, "cancel")).c_str())) a.cancel = true;
  return a;
}

// The layer may no longer fit the kind by the time of saving; then this returns without writing a
// file or showing a toast.
void save_preset_from_document(feature::Context& cx, const PresetSaveState& state) {
  const OpenDocument* doc = cx.ops().active_document();
  const Layer* layer = doc ? doc->session.document.active_layer() : nullptr;
  if (!layer) return;
  PresetFile preset;
  if (state.kind == PresetKind::Develop) {
    if (!layer->raw) return;
    preset = make_develop_preset(state.name, layer->raw->develop, state.groups);
  } else {
    const Adjustments* adjustments = layer->adjustments();
    if (!adjustments) return;
    preset = make_edit_preset(state.name, *adjustments, state.groups, doc->session.document.mode);
  }
  // The file is replaced whole or not at all: a failed write keeps the preset saved before under that name.
  if (save_preset(preset, cx.state<feature::PresetLists>().of(state.kind)))
    cx.main_window().toast(i18n::tr_args(cx.lang(), "preset.saved", {preset.name}), false);
  else
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "preset.save.failed")), true);
}

// Returns true once the dialog is done: after a confirm, even if the save failed or found no
// fitting layer, and after a cancel or a modal response that asks to close. The answer is declared
// outside the body's lambda so that it outlives the modal's drawing.
bool PresetSaveDialog::draw(feature::Context& cx) {
  feature::PresetDialogAnswer a;
  ModalStyle style;
  style.width = 380.0f;
  const bool enter = enter_pressed(cx.window().input());
  const ModalResponse r = show_modal(std::string(modal_id()).c_str(), style, cx.main_window().modal_frame(),
                                     cx.window().input(), [&] { a = preset_save_dialog_ui(cx.lang(), state_, enter); });
  if (a.confirm) {
    const PresetSaveState state = state_;
    save_preset_from_document(cx, state);
    return true;
  }
  return a.cancel || modal_should_close(r);
}

void open_preset_save_dialog(feature::Context& cx, PresetKind kind) {
  cx.dialogs().close_all_of<PresetSaveDialog>();
  PresetSaveState state;
  state.kind = kind;
  // Each list is a starting choice within the range the body offers: Balance and Masks can be
  // ticked for a development preset but start unticked.
  if (kind == PresetKind::Develop)
    state.groups = {PresetGroup::Tone, PresetGroup::Presence, PresetGroup::Color, PresetGroup::Detail};
  else
    state.groups = {PresetGroup::Light, PresetGroup::EditColor, PresetGroup::Curves, PresetGroup::Grade, PresetGroup::Film};
  cx.dialogs().open(std::make_unique<PresetSaveDialog>(std::move(state)));
}

void install_preset_save_dialog(feature::Registry& r) {
  // Captures nothing and is copied into both availability tests, so they don't refer to this
  // function's locals after it returns.
  const auto active_layer = [](const feature::Context& cx) -> const Layer* {
    const OpenDocument* doc = cx.ops().active_document();
    return doc ? doc->session.document.active_layer() : nullptr;
  };
  r.add_command({.command = Command::PresetSaveDevelop,
                 .needs_document = true,
                 .available =
                     [active_layer](const feature::Context& cx) {
                       const Layer* l = active_layer(cx);
                       return l && l->raw;
                     },
                 .run = [](feature::Context& cx) { open_preset_save_dialog(cx, PresetKind::Develop); }});
  r.add_command({.command = Command::PresetSaveEdit,
                 .needs_document = true,
                 .available =
                     [active_layer](const feature::Context& cx) {
                       const Layer* l = active_layer(cx);
                       return l && l->is_adjust();
                     },
                 .run = [](feature::Context& cx) { open_preset_save_dialog(cx, PresetKind::Edit); }});
}
