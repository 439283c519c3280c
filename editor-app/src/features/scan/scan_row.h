#pragma once
// The film conversion row of the layers panel: drawn under the row of a pixel layer that carries a conversion.
// Its eye shows or hides the conversion, a click opens the conversion in the side panel, a right-click offers
// to turn it into pixels or remove it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "host/feature.h"

struct Layer;

namespace scan_row {

inline constexpr float ROW_HEIGHT = 28.0f;

// The layer gets a film conversion row.
bool has_row(const Layer& layer);
// Where the row's icon starts, from the row's left edge and the number of groups around the layer.
float label_x(float left, size_t depth);
// Draws the row for the layer at `index` of the active document.
void scan_row(feature::Context& cx, size_t index, std::span<const std::optional<size_t>> parents);
// The row's right-click menu: bake or remove, each after making the row's layer the active one.
void scan_row_menu(feature::Context& cx, uint64_t layer_id, size_t index);

// The row's panel at "layers/under-row": drawn under each layer row of the layers panel that carries a
// conversion.
void install_scan_row(feature::Registry& registry);

}  // namespace scan_row
