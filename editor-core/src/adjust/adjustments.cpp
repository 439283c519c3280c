#include "adjust/adjustments.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "adjust/adjust_color.h"
#include "base/fmt_float.h"

using fmt_float::append_debug;

void Film::append_text(std::string& s) const {
  s += "Film { stock: ";
  if (stock) {
    s += "Some(";
    s += film_stock_name(*stock);
    s += ')';
  } else {
    s += "None";
  }
  s += ", strength: ";
  append_debug(s, strength);
  s += ", grain: ";
  append_debug(s, grain);
  s += ", format: ";
  s += film_format_name(format);
  s += ", exposure: ";
  append_debug(s, exposure);
  s += ", halation: ";
  append_debug(s, halation);
  s += ", filter: ";
  s += film_filter_name(filter);
  s += ", daylight: ";
  s += daylight ? "true" : "false";
  s += " }";
}

bool Adjustments::is_default() const { return *this == Adjustments{}; }

std::string Adjustments::to_text() const {
  std::string s;
  s.reserve(4096);
  s += "Adjustments { ";
  const std::pair<const char*, float> sliders[] = {
      {"exposure", exposure}, {"contrast", contrast},       {"highlights", highlights}, {"shadows", shadows},
      {"whites", whites},     {"blacks", blacks},           {"temperature", temperature}, {"tint", tint},
      {"vibrance", vibrance}, {"saturation", saturation}};
  for (const auto& [name, v] : sliders) {
    s += name;
    s += ": ";
    append_debug(s, v);
    s += ", ";
  }
  s += "film: ";
  film.append_text(s);
  s += ", scan: ";
  if (scan) {
    s += "Some(";
    scan->append_text(s);
    s += ')';
  } else {
    s += "None";
  }
  s += ", curves: ";
  curves.append_text(s);
  s += ", levels: ";
  levels.append_text(s);
  s += ", grade: ";
  grade.append_text(s);
  s += " }";
  return s;
}
