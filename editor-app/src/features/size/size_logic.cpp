/*
 * Holds the calculations behind the size dialogs, as functions that keep no state and draw
 * nothing. The dialog uses some of them each frame for its arrows and text lines, and others only
 * on Ok, for the offset and colour of the new area.
 */
#include "features/size/size_logic.h"

#include <algorithm>
#include <cmath>

#include "color/mode_display.h"
#include "kit/decimal_text.h"
#include "kit/i18n.h"

namespace size_ui {

// Integer division rounds toward zero, so negative differences are handled apart to round down.
// With the middle anchor, 100 to 103 gives 3 / 2 = 1, while 103 to 100 gives -((3 + 1) / 2) = -2.
int64_t anchor_offset(uint8_t anchor, uint64_t current, uint64_t new_side) {
  const int64_t d = int64_t(anchor) * (int64_t(new_side) - int64_t(current));
  return d >= 0 ? d / 2 : -((-d + 1) / 2);
}

bool resolution_changed(double chosen, double document) { return std::fabs(chosen - document) >= 0.001; }

CanvasFill canvas_fill(Fill fill, const Document& d, const float* main, const float* secondary) {
  CanvasFill f;
  Vec3 srgb;
  switch (fill) {
    // Returns the default CanvasFill before any colour is converted.
    case Fill::Transparent: return f;
    case Fill::White: srgb = {1.0f, 1.0f, 1.0f}; break;
    case Fill::Black: srgb = {0.0f, 0.0f, 0.0f}; break;
    case Fill::Main: srgb = {main[0], main[1], main[2]}; break;
    case Fill::Secondary: srgb = {secondary[0], secondary[1], secondary[2]}; break;
  }
  const Vec3 v = mode::picked_to_document(srgb, d.mode, d.space);
  f.enabled = true;
  f.colour = {v[0], v[1], v[2], d.mode == Mode::Cmyk ? mode::color_to_k_light(srgb, d.space) : 1.0f};
  return f;
}

std::optional<uint32_t> anchor_glyph(int column, int row, int anchor_column, int anchor_row, bool wider,
                                     bool taller) {
  int dx = column - anchor_column, dy = row - anchor_row;
  if (dx == 0 && dy == 0) return 0xE18Au;
  // With the anchor in column 0, column 2 is two steps away and gets no glyph.
  if (std::abs(dx) > 1 || std::abs(dy) > 1) return std::nullopt;
  if (wider) dx = -dx;
  if (taller) dy = -dy;
  if (dx == 0) return dy > 0 ? 0xE03Eu : 0xE08Eu;
  if (dx > 0) return dy > 0 ? 0xE042u : dy == 0 ? 0xE06Cu : 0xE092u;
  return dy > 0 ? 0xE040u : dy == 0 ? 0xE058u : 0xE090u;
}

std::string change_line(uint8_t language, uint64_t width, uint64_t height, uint64_t new_width, uint64_t new_height) {
  if (width == new_width && height == new_height) return std::string(i18n::tr(language, "size.same"));
  return std::to_string(width) + " \u00D7 " + std::to_string(height) + " px  \u2192  " + std::to_string(new_width) +
         " \u00D7 " + std::to_string(new_height) + " px";
}

std::string print_size_line(uint8_t language, uint64_t new_width, uint64_t new_height, double resolution) {
  const bool point = language != 0;
  // The lower limit of 1 prevents a division by zero. At 300 ppi, 3000 pixels give 10 inches or
  // 25.4 cm.
  const double factor = point ? 1.0 : 2.54, res = std::max(resolution, 1.0);
  return i18n::tr_args(language, "size.print",
                       {format_decimal(point, double(new_width) / res * factor, 1),
                        format_decimal(point, double(new_height) / res * factor, 1), point ? "in" : "cm",
                        format_decimal(point, resolution, 0)});
}

}  // namespace size_ui
