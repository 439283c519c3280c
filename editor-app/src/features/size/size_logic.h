#pragma once
// What the size dialogs decide apart from drawing: where Canvas Size puts the old image, the colour of the new
// area, whether Image Size changes anything, and the lines that describe the change.
#include <cstdint>
#include <optional>
#include <string>

#include "document/document.h"
#include "settings/settings.h"

namespace size_ui {

// The position of the old image along one side of the new canvas: floor(anchor x (new - current) / 2), so a
// middle anchor puts an odd extra pixel on the right or at the bottom when growing.
int64_t anchor_offset(uint8_t anchor, uint64_t current, uint64_t new_side);
// A resolution counts as changed from 0.001 ppi on.
bool resolution_changed(double chosen, double document);
// The layer colour that fills the new area in the document's mode and space (K as its light value for CMYK);
// disabled for a transparent fill. `main` and `secondary` are the swatches' sRGB colours.
CanvasFill canvas_fill(Fill fill, const Document& d, const float* main, const float* secondary);
// The glyph of the anchor button at (column, row): the photo on the anchor itself, else the arrow that shows
// which way the canvas grows (or is cut) for the buttons next to it; none farther away.
std::optional<uint32_t> anchor_glyph(int column, int row, int anchor_column, int anchor_row, bool wider,
                                     bool taller);
// "No change", or "W × H px  →  W' × H' px".
std::string change_line(uint8_t language, uint64_t width, uint64_t height, uint64_t new_width, uint64_t new_height);
// The print size at the resolution: centimetres in Spanish, inches in English.
std::string print_size_line(uint8_t language, uint64_t new_width, uint64_t new_height, double resolution);

}  // namespace size_ui
