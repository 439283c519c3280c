#pragma once
// The fields of the new layer dialog: name, blend mode and opacity. The dialog around them (window, fill
// choices, confirm and cancel) keeps this state and draws these rows.
#include <cstdint>
#include <string>

struct NewLayerDialog {
  std::string name;
  uint8_t blend = 0;        // a blend mode value
  float opacity = 100.0f;   // percent
  bool focus_requested = false;  // the name field took the focus once
  bool confirm = false;          // Enter was pressed in the name field
  bool color_blends_allowed = true;
  bool neutral = false;  // fill with the blend mode's neutral colour, when it has one
  bool clip = false;     // clip to the layer below
};

namespace new_layer {

// The three rows of the form grid: the name field (focus taken once; Enter confirms), the blend combo box and
// the opacity slider.
void new_layer_fields(NewLayerDialog& state, uint8_t lang);
// The combo box's items: the modes with separators between their groups; the colour-only modes disabled unless
// allowed.
void blend_mode_list(NewLayerDialog& state, uint8_t lang);

}  // namespace new_layer
