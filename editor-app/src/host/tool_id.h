#pragma once
// The tools of the tool column. A tool is known by its name (stored in settings with its brush); the values are
// handles inside one run only, which nothing stores. A feature's own tool takes its value from its name
// (`tool_named`), never from this enum.
#include <cstdint>
#include <string_view>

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

// The built-in tools; the values from here on are the features' own.
inline constexpr uint8_t TOOL_COUNT = 24;

// The tool of a feature's own: the value its name got the first time it was asked for (the next free one).
ToolId tool_named(std::string_view name);
