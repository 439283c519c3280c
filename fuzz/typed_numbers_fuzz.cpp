// Numbers the user types: the reader of every number field (a comma or a point, a typographic minus, blanks and
// a trailing unit), the reader of whole numbers with grouped thousands, and the levels editor's fields, whose
// typed text goes through the interface library's reading into the level that the write-back clamps. Every
// number read is finite, a whole-number reading is whole, every finite float written in its shortest form reads
// back exactly (with a point or a comma), and a written level lies within its ranges whatever was typed.
#include <imgui.h>
#include <imgui_internal.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kit/number_text.h"
#include "features/levels/levels_rules.h"

namespace {

void check_level(const Level& typed) {
  const Level l = levelsui::clamped_level(typed);
  for (float v : {l.black, l.white, l.gamma, l.out_black, l.out_white})
    if (!std::isfinite(v)) std::abort();
  if (l.black < 0.0f || l.black > 253.0f / 255.0f + 1e-6f) std::abort();
  if (l.white > 1.0f || l.white < l.black + 2.0f / 255.0f - 1e-6f) std::abort();
  if (l.gamma < 0.1f || l.gamma > 9.99f) std::abort();
  if (l.out_black < 0.0f || l.out_black > 1.0f || l.out_white < 0.0f || l.out_white > 1.0f) std::abort();
  if (!(levelsui::clamped_level(l) == l)) std::abort();  // the write-back settles at once
}

// A 0-255 field: the text typed over the shown whole number, as the library reads it, then back to 0..1.
float typed_field(const std::string& text, float value) {
  float shown = std::isfinite(value) ? std::round(value * 255.0f) : 0.0f;
  char initial[64];
  std::snprintf(initial, sizeof initial, "%.0f", shown);
  if (ImGui::DataTypeApplyOpFromText(text.c_str(), initial, ImGuiDataType_Float, &shown, "%.0f"))
    return shown / 255.0f;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto cleaned = widgets::clean_number_text(text);
  const auto number = widgets::parse_number_text(text);
  if (number && (!cleaned || !std::isfinite(*number))) std::abort();
  if (const auto whole = widgets::parse_decimal_text(text)) {
    if (!std::isfinite(*whole) || std::nearbyint(*whole) != *whole) std::abort();
  }

  // The first four bytes as a float, written shortest, read back exactly; a comma serves as well.
  if (size >= 4) {
    float v;
    std::memcpy(&v, data, 4);
    if (std::isfinite(v)) {
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
      if (r.ec != std::errc()) std::abort();
      std::string s(buf, r.ptr);
      const auto back = widgets::parse_number_text(s + " %");
      if (!back || *back != v) std::abort();
      for (char& c : s)
        if (c == '.') c = ',';
      const auto comma = widgets::parse_number_text(s);
      if (!comma || *comma != v) std::abort();
    }
  }

  // The text typed into each field of the levels editor in turn (the library reads up to a zero byte).
  const std::string typed(text.substr(0, text.find('\0')));
  Level l;
  l.black = typed_field(typed, l.black);
  check_level(l);
  l = Level{};
  l.white = typed_field(typed, l.white);
  check_level(l);
  l = Level{};
  float gamma = l.gamma;
  if (ImGui::DataTypeApplyOpFromText(typed.c_str(), "1.00", ImGuiDataType_Float, &gamma, "%.2f")) l.gamma = gamma;
  check_level(l);
  l = Level{};
  l.out_black = typed_field(typed, l.out_black);
  l.out_white = typed_field(typed, l.out_white);
  check_level(l);
  if (number) {
    Level n;
    n.black = n.white = n.gamma = n.out_black = n.out_white = *number;
    check_level(n);
  }
  return 0;
}
