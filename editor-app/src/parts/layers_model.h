#pragma once
// What the layers panel derives from the layer list each frame, without drawing: the rows shown, depths and
// dimming, subtitles, click selection, the places dragged layers may drop and the layers area's height. Parent
// walks stop after as many steps as there are layers, so looping parent ids from a file end.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/document.h"

struct OpenDocument;

namespace layers {

// The parent of each layer as an index (none for a top-level layer or an id no layer has).
std::vector<std::optional<size_t>> parent_indices(std::span<const Layer> layers);

// Indices to show, top of the stack first, leaving out layers inside a collapsed group.
std::vector<size_t> visible_layer_rows(std::span<const Layer> layers);
// The same with the parents already found.
std::vector<size_t> visible_layer_rows(std::span<const Layer> layers, std::span<const std::optional<size_t>> parents);
size_t layer_depth(std::span<const Layer> layers, std::span<const std::optional<size_t>> parents, size_t i);
// The layer or one of its groups is hidden.
bool layer_dimmed(std::span<const Layer> layers, std::span<const std::optional<size_t>> parents, size_t i);
// Clipped with something below it (below the whole contents, for a group).
bool clip_shown(std::span<const Layer> layers, size_t i);
// An expanded group with something inside it, above index 0.
bool open_group(std::span<const Layer> layers, size_t i);

// The row's second line: kind, blend mode and opacity, joined with ", "; empty for a plain layer.
std::string layer_subtitle(const Layer& layer, uint8_t lang);

// The modifiers of a click on a row.
struct ClickKeys {
  bool shift = false;
  bool command = false;
};
// Click selection on a row of the tab's document: the selection, the active layer (document and reduced copy)
// and the paint target; `target` is the mask target asked for. Clears `scan_panel_open` unless a Ctrl-click only
// took the layer out of the selection.
void select_layer_row(OpenDocument& tab, uint64_t layer_id, size_t index, bool target, ClickKeys keys,
                      bool& scan_panel_open);
// Makes the layer the only selected and the active one when it is not targeted; the paint target then follows
// the active layer's kind.
void select_if_needed(OpenDocument& tab, uint64_t layer_id);
// The layer becomes the active one (document and reduced copy).
void set_active(OpenDocument& tab, size_t index);

// What a drawn row tells the list about itself.
struct LayerDropTarget {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint64_t layer_id = 0;
  bool is_group = false;
  bool open_group = false;
};
struct DropPlace {
  Placement placement = Placement::Above;
  uint64_t target = 0;
  size_t record = 0;  // the row the indicator is drawn on
};
// Where the dragged layers would go with the pointer at y: over a row, or in the free space from `free_top` down
// (the bottom of the stack, outside every group); none outside the list or where the move is not allowed.
std::optional<DropPlace> drop_place(std::span<const LayerDropTarget> rows, float y, float free_top, bool in_list,
                                    std::span<const Layer> layers, std::span<const uint64_t> dragged);
// How many layers the drag takes along: the dragged ones and every layer inside a dragged group.
size_t dragged_layer_count(std::span<const Layer> layers, std::span<const uint64_t> dragged);

// Rows of the layers area: the layers, or with the channels tab the channels shown.
size_t area_rows(const Document& document, bool channels_tab);
// Height of the document panels' upper section in a side column (the editor's and the library's); a stored
// height of 0 or less is automatic.
float layers_section_height(float available_height, bool folded, float layers_h, size_t rows);
// Height of the layers area in a column of `available` px.
float layers_area_height(float available, bool folded, float layers_h, size_t rows);

}  // namespace layers
