#pragma once
// The brush-sizing drag (Ctrl+Alt and a drag over the photo): across changes the size, up and down the hardness.
// The canvas sizes the tools' brushes with it and the development masks size theirs.
#include <imgui.h>

#include <cstdint>

#include "host/feature_rows.h"

// The brush-sizing kind of a tool's sizing: 0 brush, 1 quick selection, 2 liquify, 255 none.
uint8_t brush_sizing_kind(feature::BrushSizing sizing);
// The new (size, hardness) of a brush-sizing drag: kind 0 and 1 clamp to 1..2500 whole pixels, kind 2 to
// 2..3000, kind 3 to 0.0005..0.6 with hardness kept as 1 - feather in 0.0005..1.
struct SizingResult {
  float size = 0, hardness = 1;
};
SizingResult brush_sizing_change(uint8_t kind, float start_size, float start_hardness, float scale, ImVec2 start,
                                 ImVec2 pointer);
