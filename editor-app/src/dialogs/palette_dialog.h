#pragma once
// The command palette as a dialog of the window: its query and entries live as long as it is open.
#include "dialogs/palette.h"
#include "host/dialogs.h"
#include "host/feature.h"

class PaletteDialog final : public feature::Dialog {
 public:
  int order() const override { return feature::dialog_order::palette; }
  std::string_view modal_id() const override { return "##palette"; }
  // Commands stay available while it is open: it runs them itself.
  bool holds_user() const override { return false; }
  bool allows(Command) const override { return true; }
  bool draw(feature::Context& cx) override;

  PaletteState& state() { return state_; }

 private:
  PaletteState state_;
};

// Search actions (Ctrl+K) opens the palette afresh.
void install_palette(feature::Registry& registry);
