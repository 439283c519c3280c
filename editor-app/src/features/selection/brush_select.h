#pragma once
// The Magic Wand and the Quick Selection: brushes whose stroke grows a selection on a reduced working image,
// previewed as an outline at most every 0.08 s and committed when the button goes up.
#include <optional>
#include <vector>

#include "host/canvas_input.h"
#include "host/feature.h"
#include "selection/quick_select.h"
#include "selection/shape.h"
#include "selection/wand.h"

struct WandStroke {
  std::optional<MagicWand> wand;
  std::vector<float> base;  // the selection at the press, at working size
  std::vector<Ring> preview;
  Vec2f last{};
  double refreshed_at = 0.0;
  bool subtract = false;
  bool dirty = false;
};

struct QuickSelectStroke {
  std::optional<QuickSelect> core;
  std::vector<Ring> preview;
  Vec2f last{};
  double refreshed_at = 0.0;
  bool dirty = false;
};

struct WandState {
  std::optional<WandStroke> stroke;
};
struct QuickSelectState {
  std::optional<QuickSelectStroke> stroke;
};

// The preview is rebuilt at most this often while stamps arrive.
inline constexpr double PREVIEW_INTERVAL = 0.08;

void magic_wand_click(feature::Context& cx, const CanvasInput& in);
void magic_wand_finish(feature::Context& cx);
void quick_select_stroke(feature::Context& cx, const CanvasInput& in);
void quick_select_finish(feature::Context& cx);

void install_magic_wand(feature::Registry& registry);
void install_quick_select(feature::Registry& registry);
