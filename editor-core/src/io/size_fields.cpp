/*
 * Converts side lengths between pixels and the unit a field shows, and applies typed values to a
 * pair of image sides or to one canvas side. Typed values go through unit_to_pixels and then
 * clamp_side, so a side set here is a whole number from 1 to 30000. The functions keep no state:
 * the current size and resolution come in with each call, and the image size functions change the
 * cells they are given.
 */
#include "io/size_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace io {

double pixels_to_unit(Unit unit, double px, uint64_t c, double ppi) {
  switch (unit) {
    case Unit::Px: return px;
    // An empty side counts as 1 pixel, so the division stays finite.
    case Unit::Percent: return px / double(std::max<uint64_t>(c, 1)) * 100.0;
    case Unit::Cm: return px / ppi * 2.54;
    case Unit::In: return px / ppi;
  }
  return px;
}

double unit_to_pixels(Unit unit, double v, uint64_t c, double ppi) {
  switch (unit) {
    case Unit::Px: return v;
    case Unit::Percent: return v * double(c) / 100.0;
    case Unit::Cm: return v / 2.54 * ppi;
    case Unit::In: return v * ppi;
  }
  return v;
}

uint64_t clamp_side(double px) {
  int64_t n;
  double r = std::round(px);
  // NaN and values outside the int64_t range are settled before the cast, which is undefined for
  // them. An infinite input therefore ends at 1 or 30000 by its sign.
  if (std::isnan(r)) n = 0;
  else if (r >= 9223372036854775807.0) n = INT64_MAX;
  else if (r <= -9223372036854775808.0) n = INT64_MIN;
  else n = static_cast<int64_t>(r);
  if (n < 1) return 1;
  if (n > 30000) return 30000;
  return static_cast<uint64_t>(n);
}

double field_maximum(Unit unit, uint64_t w, uint64_t h, double ppi) {
  switch (unit) {
    case Unit::Px: return 30000.0;
    // The longer side reaches the limit first, so it sets the percentage: at 6000 x 4000 the
    // maximum is 500, which makes the width 30000.
    case Unit::Percent: return 30000.0 / double(std::max<uint64_t>({w, h, 1})) * 100.0;
    case Unit::Cm: return 30000.0 / ppi * 2.54;
    case Unit::In: return 30000.0 / ppi;
  }
  return 30000.0;
}

// Checks the whole text against its own grammar before converting it, and gives nullopt for an
// empty text or one with anything left over.
std::optional<double> parse_decimal_comma(std::string_view text) {
  // Unicode white space at both ends (ASCII, NBSP, the U+2000 block, line and paragraph separators...).
  auto space_len_front = [](std::string_view s) -> size_t {
    // Gives the byte length of the UTF-8 white space character at the front, or 0 when there is
    // none, which ends the trimming loops.
    if (s.empty()) return 0;
    unsigned char c = s[0];
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (s.size() >= 2 && c == 0xC2 && (unsigned char)s[1] == 0x85) return 2;
    if (s.size() >= 2 && c == 0xC2 && (unsigned char)s[1] == 0xA0) return 2;
    if (s.size() >= 3 && c == 0xE1 && (unsigned char)s[1] == 0x9A && (unsigned char)s[2] == 0x80) return 3;
    if (s.size() >= 3 && c == 0xE2 && (unsigned char)s[1] == 0x80) {
      unsigned char d = s[2];
      if (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (s.size() >= 3 && c == 0xE2 && (unsigned char)s[1] == 0x81 && (unsigned char)s[2] == 0x9F) return 3;
    if (s.size() >= 3 && c == 0xE3 && (unsigned char)s[1] == 0x80 && (unsigned char)s[2] == 0x80) return 3;
    return 0;
  };
  auto space_len_back = [&](std::string_view s) -> size_t {
    // A suffix counts when it is exactly one white space character, so the last byte of some other
    // multi-byte character is not cut off.
    for (size_t n : {size_t(1), size_t(2), size_t(3)})
      if (s.size() >= n && space_len_front(s.substr(s.size() - n)) == n) return n;
    return 0;
  };
  while (size_t n = space_len_front(text)) text.remove_prefix(n);
  while (size_t n = space_len_back(text)) text.remove_suffix(n);
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0, points = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) {
    if (s[i] == '.') ++points; else ++digits;
    ++i;
  }
  // "5," and ",5" pass, since one digit on either side is enough. "1.234,5" is refused: after the
  // replacement it has two points, so grouping marks are not accepted beside a decimal comma.
  if (digits == 0 || points > 1) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (ed == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // strtod alone would also take "inf", "nan" and hexadecimal text; the checks above have already
  // refused those.
  return std::strtod(s.c_str(), nullptr);
}

void image_size_set_width(ImageSizeCells& c, double v, uint64_t cw, uint64_t ch, double ppi) {
  double aspect = double(cw) / double(std::max<uint64_t>(ch, 1));
  c.new_width = clamp_side(unit_to_pixels(c.unit, v, cw, ppi));
  // The height comes from the rounded and limited width, not from the typed value: at 6000 x 4000
  // a width of 50 percent gives 3000, then 3000 / 1.5 = 2000.
  if (c.keep_proportions) c.new_height = clamp_side(double(c.new_width) / aspect);
}

void image_size_set_height(ImageSizeCells& c, double v, uint64_t cw, uint64_t ch, double ppi) {
  double aspect = double(cw) / double(std::max<uint64_t>(ch, 1));
  c.new_height = clamp_side(unit_to_pixels(c.unit, v, ch, ppi));
  if (c.keep_proportions) c.new_width = clamp_side(double(c.new_height) * aspect);
}

void image_size_lock(ImageSizeCells& c, uint64_t cw, uint64_t ch) {
  c.keep_proportions = true;
  double aspect = double(cw) / double(std::max<uint64_t>(ch, 1));
  c.new_height = clamp_side(double(c.new_width) / aspect);
}

void image_size_set_resolution(ImageSizeCells& c, double r, double ppi) {
  // Zero, negative and NaN resolutions leave the cells untouched.
  if (!(r > 0)) return;
  if (c.unit == Unit::Cm || c.unit == Unit::In) {
    // The pixels are turned into inches at the old resolution and back at the new one: 3000 pixels
    // at 300 ppi are 10 inches, which take 1500 pixels at 150.
    c.new_width = clamp_side(r * (double(c.new_width) / ppi));
    c.new_height = clamp_side(r * (double(c.new_height) / ppi));
  }
  c.resolution = static_cast<float>(r);
}

double canvas_field_value(Unit unit, bool relative, uint64_t current, uint64_t n, double ppi) {
  if (!relative) return pixels_to_unit(unit, double(n), current, ppi);
  // The subtraction is done in double because a shrinking canvas gives a negative growth, which
  // uint64_t can't hold. From 4000 to 4500 shows 500 pixels or 12.5 percent.
  return pixels_to_unit(unit, double(n) - double(current), current, ppi);
}

double canvas_field_minimum(Unit unit, bool relative, uint64_t current, double ppi) {
  if (!relative) return 0.0;
  // The strongest shrink leaves one pixel: a side of 4000 allows -3999.
  return pixels_to_unit(unit, 1.0 - double(current), current, ppi);
}

uint64_t canvas_field_apply(Unit unit, bool relative, uint64_t current, double v, double ppi) {
  // A relative value is added to the current side, so 12.5 percent on 4000 gives 4000 + 500 =
  // 4500.
  double base = relative ? double(current) : 0.0;
  return clamp_side(base + unit_to_pixels(unit, v, current, ppi));
}

}  // namespace io
