#pragma once
// The editing view's side column: the histogram, a scrolling area with the active layer's development or
// adjustment controls, and at the bottom a resizable, foldable area with the layers and channels panels. The
// sections other features draw come through their panel slots.
#include "host/feature.h"
#include "panels/layer_menus.h"

namespace side_column {

inline constexpr float LAYERS_MIN = 246.0f;
inline constexpr float GRIP_H = 12.0f;
inline constexpr float HEADER_H = 38.0f;
inline constexpr float HISTOGRAM_H = 92.0f;

void side_panel_column(feature::Context& cx);
// The bottom area of exactly the current window's height: grip, header, list and action row.
void layers_area(feature::Context& cx, bool folded, float min_height, float max_height);
void layers_tabs(feature::Context& cx, bool folded);
void fold_button(feature::Context& cx);
void layer_action_row(feature::Context& cx, layer_menus::DragState& drag);
void side_scroll_content(feature::Context& cx);

}  // namespace side_column

void install_side_column(feature::Registry& registry);
