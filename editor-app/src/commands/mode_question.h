#pragma once
// The question a mode change asks first when the picture will change with it: a shown layer blends (blend
// modes mix the samples of the document's mode, so the same layers give another picture in the new one), or
// adjustment layers change with the mode. Convert goes on; Cancel (also by Escape or Enter) leaves the
// document as it is. It belongs to its document: shown over another one, it goes without a word.
#include <cstdint>
#include <optional>
#include <string_view>

#include "document/document.h"
#include "host/dialogs.h"
#include "host/feature.h"
#include "kit/commands.h"

class ModeQuestion final : public feature::Dialog {
 public:
  ModeQuestion(uint64_t document, Command command, Mode to, std::optional<BlendMode> blend, bool adjustments)
      : document_(document), command_(command), to_(to), blend_(blend), adjustments_(adjustments) {}
  int order() const override { return feature::dialog_order::window + 1; }
  std::string_view modal_id() const override { return "##mode-blending"; }
  bool draw(feature::Context& cx) override;
  Mode target() const { return to_; }

 private:
  uint64_t document_;
  Command command_;
  Mode to_;
  std::optional<BlendMode> blend_;
  bool adjustments_;
};

// The mode change of the active document: pending edits are committed, and it is refused while a negative
// shown from a raw is still developing.
void run_mode_change(feature::Context& cx, Command command, Mode to);
// The command: asks first when the picture will change (the question runs the change on Convert), else changes.
void mode_change_command(feature::Context& cx, Command command, Mode to);
