#pragma once
// The field grids of the size dialogs: width and height in a unit of choice (with the resolution for Image
// Size, and the growth instead of the size for a relative Canvas Size), converted to whole pixels in 1..30000.
// Drawn inside a three-column table (label, field, extra) that the caller opens.
#include <cstdint>

#include "io/size_fields.h"

namespace size_ui {

// What a grid knows of the document this frame.
struct SizeFrame {
  uint64_t width = 0, height = 0;  // the size now
  double ppi = 72.0;               // the resolution at the start of the frame, for every conversion of it
  uint8_t language = 1;
};

struct CanvasSizeCells {
  io::Unit unit = io::Unit::Px;
  bool relative = false;
  uint64_t new_width = 0, new_height = 0;
};

// Width, height, keep proportions and resolution.
void image_size_grid(io::ImageSizeCells& cells, const SizeFrame& now);
// Width, height and the relative switch.
void canvas_size_grid(CanvasSizeCells& cells, const SizeFrame& now);
// One side of Canvas Size: `current` the side now, `new_side` its new size; true when the user changed it.
bool canvas_size_field(const char* id, const CanvasSizeCells& cells, const SizeFrame& now, uint64_t current,
                       uint64_t& new_side);

}  // namespace size_ui
