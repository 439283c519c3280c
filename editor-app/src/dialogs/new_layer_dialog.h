#pragma once
// The new layer dialog: name, blend mode, opacity, clipping and a fill with the blend mode's neutral colour,
// chosen before the layer is made; OK adds it as one undo step, Cancel (or the backdrop, or Escape) nothing.
#include <cstdint>
#include <optional>

#include "dialogs/new_layer_fields.h"
#include "host/dialogs.h"
#include "host/feature.h"

class Document;

namespace new_layer {

// The 16-bit sample of the colour that leaves the blend mode's result unchanged (white for the darkening
// modes, black for the lightening ones, 50 % grey for the contrast ones); none for the other modes.
std::optional<uint16_t> neutral_sample(uint8_t blend);

// Adds the layer the fields describe above the active one and makes it active: its name trimmed (the default
// name when nothing is left), blend, opacity, the neutral fill (with the K plane of a CMYK document) and the
// clipping (never for a layer at the bottom).
void add_layer_from(Document& d, const NewLayerDialog& fields, const std::string& default_name);

}  // namespace new_layer

class NewLayerWindow final : public feature::Dialog {
 public:
  explicit NewLayerWindow(NewLayerDialog fields) : fields_(std::move(fields)) {}
  int order() const override { return feature::dialog_order::window + 3; }
  std::string_view modal_id() const override { return "##new-layer"; }
  bool draw(feature::Context& cx) override;
  NewLayerDialog& fields() { return fields_; }

 private:
  NewLayerDialog fields_;
};

// "layer.new.dialog" opens the dialog (Alt-click on the new layer button runs it too).
void install_new_layer_dialog(feature::Registry& registry);
