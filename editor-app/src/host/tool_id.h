#pragma once
// The tools of the tool column. The values are the ones stored in settings and sent in the tool commands, so
// they never change; a new tool takes the next free value.
#include <cstdint>

enum class ToolId : uint8_t {
  Move = 0,
  Marquee = 1,
  Lasso = 2,
  PolyLasso = 3,
  MagLasso = 4,
  QuickSelect = 5,
  MagicWand = 6,
  Pen = 7,
  Crop = 8,
  Brush = 9,
  Mixer = 10,
  Eraser = 11,
  Dodge = 12,
  Burn = 13,
  Heal = 14,
  Patch = 15,
  Remove = 16,
  Bucket = 17,
  Gradient = 18,
  Clone = 19,
  Liquify = 20,
  Eyedropper = 21,
  Hand = 22,
  Zoom = 23,
};

inline constexpr uint8_t TOOL_COUNT = 24;
