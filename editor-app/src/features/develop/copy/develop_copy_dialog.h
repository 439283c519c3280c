#pragma once
// Copy Development Settings: the user ticks the groups of settings to copy; Copy keeps them for the paste
// commands and remembers the groups for the next copy.
#include <optional>
#include <vector>

#include "develop/develop.h"
#include "develop/preset.h"
#include "features/develop/shared/develop_copies.h"
#include "host/dialogs.h"
#include "host/feature.h"

// The dialog's record while it is open: the settings given by the library (none: the document's raw layer at
// the moment of copying) and the ticked groups in the order they were ticked.
struct DevelopCopyState {
  std::optional<Develop> develop;
  std::vector<PresetGroup> groups;
};

// The dialog's body, 360 points wide: title, the eight development groups, Copy (enabled with a group ticked,
// also by Enter) and Cancel.
feature::PresetDialogAnswer develop_copy_dialog_ui(uint8_t lang, DevelopCopyState& state, bool enter);

class DevelopCopyDialog final : public feature::Dialog {
 public:
  explicit DevelopCopyDialog(DevelopCopyState state) : state_(std::move(state)) {}
  int order() const override { return feature::dialog_order::window + 3; }
  std::string_view modal_id() const override { return "##develop-copy"; }
  bool draw(feature::Context& cx) override;
  DevelopCopyState& state() { return state_; }

 private:
  DevelopCopyState state_;
};

// Opens the dialog (replacing an open one) with the groups of the last copy, or balance to detail.
void open_develop_copy_dialog(feature::Context& cx, std::optional<Develop> source);
// What Copy does: the settings (the source, else the active raw layer, else the document's first) become the
// copied settings with the groups, which are remembered, and a toast names them. False when nothing was copied.
bool copy_develop_settings(feature::Context& cx, const DevelopCopyState& state);

// "cmd.develop.copy": in the library the selected photo's settings, elsewhere the document's.
void install_develop_copy_dialog(feature::Registry& registry);
