#pragma once
// The body of the layers panel: the blend mode row and opacity slider of the active layer, the thumbnails kept
// up to date, and the scrolling list of layer rows that takes dragged layers.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <span>

#include "host/feature.h"
#include "parts/layers_model.h"

struct LayersPanelState;

namespace layers_panel {

inline constexpr float ROW_HEIGHT = 50.0f;

LayersPanelState& state(feature::Context& cx);

// The blend row (2 px of space first) and its change check, the opacity slider and its change check, 4 px.
void blend_and_opacity(feature::Context& cx);
// The whole body: controls, thumbnails refresh and the rows' scroll area.
void layers_panel(feature::Context& cx);
// The rows, the free space under them and the end of a drag of layers over them.
void layers_panel_list(feature::Context& cx, float row_height);
// One row of the active document's layer at `index`; none when there is no such layer.
std::optional<layers::LayerDropTarget> layers_panel_rows(feature::Context& cx, size_t index, float row_height,
                                                         std::span<const std::optional<size_t>> parents);
// A thumbnail box of the layer's pixels or mask.
void draw_layer_thumbnail(feature::Context& cx, ImVec2 min, ImVec2 max, uint64_t layer_id, bool is_mask,
                          bool is_adjustment);
// Thumbnails of documents no longer open are released; the active one refreshed when its panels changed and no
// button is held.
void keep_thumbnails(feature::Context& cx);

}  // namespace layers_panel
