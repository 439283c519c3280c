#pragma once
// Save Development Preset and Save Editing Preset: a name and the groups the preset holds; Save writes the
// preset's file from the active raw layer (development) or adjustment layer (editing).
#include <string>
#include <vector>

#include "develop/preset.h"
#include "features/develop/shared/develop_copies.h"
#include "host/dialogs.h"
#include "host/feature.h"

// The dialog's record while it is open.
struct PresetSaveState {
  std::string name;
  std::vector<PresetGroup> groups;
  PresetKind kind = PresetKind::Develop;
  bool focus_name = true;  // the name field takes the keyboard focus once
};

// The dialog's body, 380 points wide: title, name field, the groups of the kind, Save (enabled with a usable
// name and a ticked group, also by Enter) and Cancel.
feature::PresetDialogAnswer preset_save_dialog_ui(uint8_t lang, PresetSaveState& state, bool enter);

class PresetSaveDialog final : public feature::Dialog {
 public:
  explicit PresetSaveDialog(PresetSaveState state) : state_(std::move(state)) {}
  int order() const override { return feature::dialog_order::window + 3; }
  std::string_view modal_id() const override { return "##preset-save"; }
  bool draw(feature::Context& cx) override;
  PresetSaveState& state() { return state_; }

 private:
  PresetSaveState state_;
};

// Opens the dialog (replacing an open one) with an empty name and the kind's usual groups.
void open_preset_save_dialog(feature::Context& cx, PresetKind kind);
// What Save does: the preset made from the active layer that fits the kind, written to its folder and listed,
// with its toast; nothing without such a layer.
void save_preset_from_document(feature::Context& cx, const PresetSaveState& state);

// "cmd.preset.save.develop" and "cmd.preset.save.edit".
void install_preset_save_dialog(feature::Registry& registry);
