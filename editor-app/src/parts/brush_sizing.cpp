/*
 * Turns pointer travel into a new size and hardness, always from the values at the start of the
 * drag, so rounding never builds up.
 */
#include "parts/brush_sizing.h"

#include <algorithm>
#include <cmath>

uint8_t brush_sizing_kind(feature::BrushSizing sizing) {
  switch (sizing) {
    case feature::BrushSizing::Brush: return 0;
    case feature::BrushSizing::QuickSelect: return 1;
    case feature::BrushSizing::Liquify: return 2;
    default: return 255;
  }
}

SizingResult brush_sizing_change(uint8_t kind, float start_size, float start_hardness, float scale, ImVec2 start,
                                 ImVec2 pointer) {
  // Size 100 at scale 0.5, dragged 30 to the right, becomes 50 + 60 = 110 on screen, then 220
  // after the division.
  const float s = start_size * scale + (pointer.x - start.x) * 2.0f;
  const float unit = std::max(s, 2.0f) / scale;
  // Dragging up 80 adds 0.5.
  const float h = std::clamp(start_hardness + (pointer.y - start.y) / -160.0f, 0.0f, 1.0f);
  switch (kind) {
    case 0: return {std::round(std::clamp(unit, 1.0f, 2500.0f)), h};
    case 1: return {std::round(std::clamp(unit, 1.0f, 2500.0f)), 1.0f};
    case 2: return {std::round(std::clamp(unit, 2.0f, 3000.0f)), 1.0f};
    case 3: return {std::clamp(unit, 0.0005f, 0.6f), 1.0f - std::clamp(1.0f - h, 0.0005f, 1.0f)};
    default: return {start_size, start_hardness};
  }
}
