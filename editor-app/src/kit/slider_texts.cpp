#include "kit/slider_texts.h"

#include <cstdio>

namespace widgets {

namespace {

// printf with the current rounding (halves to the even neighbour of the stored value).
std::string printed(const char* format, double v) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, format, v);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return buf;
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, v);
  out.pop_back();
  return out;
}

std::string typographic_minus(std::string s) {
  std::string out;
  out.reserve(s.size() + 2);
  for (char c : s) {
    if (c == '-') out += "\xE2\x88\x92";
    else out += c;
  }
  return out;
}

}  // namespace

std::string pixels_text(float v) { return printed("%.0f", v) + " px"; }
std::string signed_degrees_text(float v) { return typographic_minus(printed("%+.2f", v)) + "\xC2\xB0"; }
std::string signed_tenths_text(float v) { return typographic_minus(printed("%+.1f", v)); }
std::string signed_whole_text(float v) { return typographic_minus(printed("%+.0f", v)); }

std::string signed_hundredths_text(float v) {
  if (v == 0.0f) return "0";
  return signed_whole_text(v * 100.0f);
}

std::string stops_value_text(float v) {
  if (v == 0.0f) return "0";
  return typographic_minus(printed("%+.2f", v)) + " EV";
}

std::string readout_number(float v) {
  // A push that rounds to nothing (the blue push at the centre is -0) reads +0.00, never -0.00.
  std::string t = printed("%+.2f", v);
  return t == "-0.00" ? "+0.00" : t;
}

}  // namespace widgets
