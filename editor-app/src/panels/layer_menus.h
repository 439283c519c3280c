#pragma once
// The menus of a layer row and of its mask thumbnail, the "Duplicate to" submenu, and the delete button that
// also takes dragged layers.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/feature.h"

namespace layer_menus {

// What a row tells its menu about its layer, as drawn this frame.
struct RowFacts {
  size_t index = 0;
  uint64_t id = 0;
  bool raw = false;
  bool clip_shown = false;
  bool is_group = false;
  bool has_mask = false;
  bool is_adjustment = false;
  bool is_pixels = false;
};
void layer_menu(feature::Context& cx, const RowFacts& facts);
void mask_menu(feature::Context& cx, uint64_t layer_id, size_t layer_index);
// The other open documents, then a new one.
void duplicate_to_menu(feature::Context& cx, uint64_t row_layer_id);
// Makes the layer the one worked on and inverts it (its mask with `mask_target`).
void select_layer_and_invert(feature::Context& cx, size_t layer_index, bool mask_target);

// A drag of layers over the action row: the dragged ids, whether the drag ends this frame, and the command the
// drop asks for.
struct DragState {
  const std::vector<uint64_t>* ids = nullptr;
  bool ends = false;
  std::optional<Command> drop;
};
// Outlines the last item while dragged layers hover it; true when they are let go there.
bool drop_outline(const DragState& drag);
void delete_layer_button(feature::Context& cx, DragState& drag);

}  // namespace layer_menus
