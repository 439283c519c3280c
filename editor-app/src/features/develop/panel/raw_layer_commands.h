#pragma once
// What makes a raw layer something else: an ordinary image layer holding its full-size development, the current
// development process, or a development in black and white. Each is one undo step.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace feature {
class Context;
class Registry;
}  // namespace feature

// "cmd.raw.image.layer": finds the photo (its path, else the catalog's copy with the same fingerprint) and starts
// the conversion; when the photo is nowhere, asks first, since the layer can then never be developed again.
void raw_image_layer_command(feature::Context& cx);
// Starts the conversion of the active document's layer: waits for its full-size development, which the
// scheduler makes at once; converts on the spot when it is already shown.
void raw_image_layer_start(feature::Context& cx, uint64_t layer_id, std::optional<std::filesystem::path> path);
// Converts the pending layer once its full-size development is shown; true when nothing is left to wait for
// (converted, failed with a toast, or the layer gone).
bool raw_image_layer_finish(feature::Context& cx);
// "cmd.raw.process": the settings move to the current development process.
void raw_process_update(feature::Context& cx);
// "cmd.raw.bw": colour to black and white and back.
void raw_to_bw_command(feature::Context& cx);

void install_raw_layer_commands(feature::Registry& registry);

#include <string>

#include "host/dialogs.h"
#include "host/feature.h"

// The question asked when the photo of a layer to convert cannot be found: Convert anyway, or Cancel (also by
// Escape or Enter). It belongs to its document: shown over another one, it goes without a word.
class RawConvertQuestion final : public feature::Dialog {
 public:
  RawConvertQuestion(uint64_t document, uint64_t layer, std::string layer_name)
      : document_(document), layer_(layer), layer_name_(std::move(layer_name)) {}
  int order() const override { return feature::dialog_order::window + 1; }
  std::string_view modal_id() const override { return "##raw-convert-missing"; }
  // Other commands keep working while it shows.
  bool holds_user() const override { return false; }
  bool draw(feature::Context& cx) override;
  uint64_t layer() const { return layer_; }

 private:
  uint64_t document_, layer_;
  std::string layer_name_;
};
