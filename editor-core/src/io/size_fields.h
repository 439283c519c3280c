#pragma once
// The arithmetic behind the Image Size and Canvas Size fields: units, conversions between pixels and the
// shown unit, the 1..30000 pixel limit, and the reader of typed numbers that accepts a decimal comma. The
// widgets that show them belong to the dialogs.
#include <cstdint>
#include <optional>
#include <string_view>

namespace io {

enum class Unit : uint8_t { Px = 0, Percent = 1, Cm = 2, In = 3 };

// Pixels to the value shown in the unit; `current` is the side's size now, `ppi` the frame's resolution.
double pixels_to_unit(Unit unit, double pixels, uint64_t current, double ppi);
double unit_to_pixels(Unit unit, double value, uint64_t current, double ppi);
// Nearest integer (halves away from zero), saturated to i64 (NaN 0), then limited to 1..30000.
uint64_t clamp_side(double pixels);
// The largest field value for a unit, so that no side can exceed 30000 pixels.
double field_maximum(Unit unit, uint64_t current_w, uint64_t current_h, double ppi);

// The number a typed text denotes: trimmed, commas read as points, sign, digits with one point, exponent.
std::optional<double> parse_decimal_comma(std::string_view text);

// One size pair as the Image Size grid edits it.
struct ImageSizeCells {
  Unit unit = Unit::Px;
  uint64_t new_width = 0, new_height = 0;
  float resolution = 72.0f;
  bool keep_proportions = true;
};
// A typed width (in the unit) or height; keeps proportions when asked.
void image_size_set_width(ImageSizeCells& c, double value, uint64_t cur_w, uint64_t cur_h, double ppi);
void image_size_set_height(ImageSizeCells& c, double value, uint64_t cur_w, uint64_t cur_h, double ppi);
// The lock switched on: the height follows the width.
void image_size_lock(ImageSizeCells& c, uint64_t cur_w, uint64_t cur_h);
// A new resolution r > 0: print size kept in Cm and In, pixel size kept in Px and Percent.
void image_size_set_resolution(ImageSizeCells& c, double r, double ppi);

// Canvas Size: the value a field shows (growth when relative), its lower bound, and a typed value applied.
double canvas_field_value(Unit unit, bool relative, uint64_t current, uint64_t new_side, double ppi);
double canvas_field_minimum(Unit unit, bool relative, uint64_t current, double ppi);
uint64_t canvas_field_apply(Unit unit, bool relative, uint64_t current, double value, double ppi);

}  // namespace io
