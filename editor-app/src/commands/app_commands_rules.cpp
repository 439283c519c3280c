#include <algorithm>
#include <cmath>

#include "commands/app_commands.h"

namespace cmdrules {

namespace {
constexpr float LADDER[] = {0.01f, 0.02f,   0.03f, 0.04f, 0.05f, 0.0625f, 0.0833f, 0.125f, 0.1667f, 0.25f,
                            0.3333f, 0.5f, 0.6667f, 1.0f, 2.0f,  3.0f,    4.0f,    8.0f,   16.0f,   32.0f};
}  // namespace

float zoom_step(float z, bool in) {
  if (in) {
    const float t = z * 1.01f;
    for (float v : LADDER)
      if (v > t) return v;
    return z * 1.5f;
  }
  const float t = z / 1.01f;
  for (auto it = std::rbegin(LADDER); it != std::rend(LADDER); ++it)
    if (*it < t) return *it;
  return z / 1.5f;
}

float brush_size_step(float size, bool bigger) {
  const float step = std::max(size * 0.15f, 1.0f);
  return std::clamp(bigger ? size + step : size - step, 1.0f, 2500.0f);
}

bool is_tool_command(Command c) {
  const uint8_t v = static_cast<uint8_t>(c);
  return (v >= 104 && v <= 118) || v == 166 || (v >= 172 && v <= 177);
}

uint8_t tool_for(Command c, uint8_t t) {
  switch (c) {
    case Command::ToolMove: return 0;
    case Command::ToolMarquee: return 1;
    case Command::ToolLasso: return t == 2 ? 3 : t == 3 ? 4 : 2;
    case Command::ToolPolylasso: return 3;
    case Command::ToolMaglasso: return 4;
    case Command::ToolCrop: return 8;
    case Command::ToolHeal: return t == 14 ? 15 : t == 15 ? 16 : 14;
    case Command::ToolPatch: return 15;
    case Command::ToolRemove: return 16;
    case Command::ToolBucket: return t == 17 ? 18 : 17;
    case Command::ToolGradient: return 18;
    case Command::ToolPen: return 7;
    case Command::ToolQuick: return 5;
    case Command::ToolWand: return 6;
    case Command::ToolLiquify: return 20;
    case Command::ToolClone: return 19;
    case Command::ToolHand: return 22;
    case Command::ToolZoom: return 23;
    case Command::ToolBrush: return t == 9 ? 10 : 9;
    case Command::ToolMixer: return 10;
    case Command::ToolEraser: return 11;
    case Command::ToolDodge: return t == 12 ? 13 : 12;
    case Command::ToolBurn: return 13;
    case Command::ToolEyedropper: return 21;
    default: return t;
  }
}

const char* tool_name(uint8_t tool) {
  static constexpr const char* NAMES[] = {
      "Move", "Marquee", "Lasso", "PolyLasso", "MagLasso", "QuickSelect", "MagicWand", "Pen",
      "Crop", "Brush",   "Mixer", "Eraser",    "Dodge",    "Burn",        "Heal",      "Patch",
      "Remove", "Bucket", "Gradient", "Clone", "Liquify", "Eyedropper", "Hand", "Zoom"};
  return tool < std::size(NAMES) ? NAMES[tool] : "";
}

}  // namespace cmdrules
