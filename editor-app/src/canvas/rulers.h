#pragma once
// The rulers along the top and left of the canvas: their scale for a unit and zoom, the ticks and labels of
// one ruler, the number format of their labels (a decimal comma in Spanish), and the strip drawing.
#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "kit/view_mapping.h"

inline constexpr float RULER_THICKNESS = 18.0f;

double pixels_per_unit(RulerUnit unit, double ppi);
const char* ruler_unit_abbreviation(RulerUnit unit);
RulerUnit next_ruler_unit(RulerUnit unit);

struct RulerScale {
  double s = 1.0;        // screen points per unit
  double major = 100.0;  // major step in units
  int leading = 1;       // 1, 2 or 5
  int subdivisions = 10;
  int decimals = 0;
};
RulerScale ruler_scale(double pixels_per_unit, float zoom);

// `value` with that many decimals, trailing zeros and point dropped, "-0" as "0", "," in Spanish (language 0).
std::string format_ruler_number(double value, int decimals, uint8_t language);

// One tick of a ruler: its screen coordinate along the ruler's axis (already on the pixel centre), its
// length, and the label of a major tick with the position it is drawn at.
struct RulerTick {
  float c = 0.0f;
  float length = 0.0f;
  float p = 0.0f;  // unrounded position, where labels start
  std::string label;  // empty for minor ticks
};
// The ticks of a ruler over [lo, hi] along its axis, with o the origin's coordinate on that axis.
std::vector<RulerTick> ruler_ticks(const RulerScale& scale, float o, float lo, float hi, uint8_t language);

struct RulerFrame {
  RectF panel;   // the area the canvas panel offers
  RectF canvas;  // canvas_rect
  Vec2f origin;
  float zoom = 1.0f;
  RulerScale scale;
  RulerUnit unit = RulerUnit::Px;
  uint8_t language = 1;
  std::optional<Vec2f> pointer;
};
// Draws both strips, their ticks, the pointer marks and the unit in the corner.
void draw_rulers(ImDrawList* dl, const RulerFrame& f);
// The canvas area when rulers are shown: the panel without the strips.
RectF canvas_rect_with_rulers(RectF panel, bool rulers_shown);
