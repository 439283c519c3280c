/*
 * Draws a colour swatch with its pop-up picker, and the row with the swap and default commands.
 * The swatch turns the floats into bytes, starts the picker from the hue, saturation and value
 * remembered for those bytes, and hands an edit back through picker_result, which updates the
 * memory and, if the bytes differ, the floats. The memory is a function-level static shared by the
 * swatches.
 */
#include "tools/colour_swatches.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "kit/widgets.h"
#include "host/services/commands/commands_service.h"

namespace {

// NaN is caught first because clamp lets it through and converting it to an integer is undefined.
// Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
uint8_t to_byte(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The hue, saturation and value the picker last showed for a colour, per interface context: the toolkit keeps
// only one hue for all pickers.
using HsvMemory = std::map<std::pair<const ImGuiContext*, uint32_t>, std::array<float, 3>>;
HsvMemory& hsv_memory() {
  static HsvMemory all;
  return all;
}

// Packs the bytes as 0xRRGGBB, so {255, 128, 0} gives 0xFF8000 and different colours never share a
// key.
uint32_t key_of(const std::array<uint8_t, 3>& b) { return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]; }

}  // namespace

std::array<uint8_t, 3> swatch_bytes(const float c[3]) { return {to_byte(c[0]), to_byte(c[1]), to_byte(c[2])}; }

std::array<float, 3> picker_start(const std::array<uint8_t, 3>& shown) {
  const auto key = std::make_pair(static_cast<const ImGuiContext*>(ImGui::GetCurrentContext()), key_of(shown));
  if (auto it = hsv_memory().find(key); it != hsv_memory().end()) return it->second;
  std::array<float, 3> hsv{};
  ImGui::ColorConvertRGBtoHSV(shown[0] / 255.0f, shown[1] / 255.0f, shown[2] / 255.0f, hsv[0], hsv[1], hsv[2]);
  return hsv;
}

bool picker_result(const std::array<float, 3>& hsv, const std::array<uint8_t, 3>& shown, float colour[3]) {
  float r, g, b;
  ImGui::ColorConvertHSVtoRGB(hsv[0], hsv[1], hsv[2], r, g, b);
  const std::array<uint8_t, 3> now = {to_byte(r), to_byte(g), to_byte(b)};
  // Stored before the equality test, because a hue change on a grey leaves the bytes as they were.
  // Returning first would lose that hue, and the picker would jump back on the next frame.
  hsv_memory()[std::make_pair(static_cast<const ImGuiContext*>(ImGui::GetCurrentContext()), key_of(now))] = hsv;
  if (now == shown) return false;
  for (size_t i = 0; i < 3; ++i) colour[i] = float(now[i]) / 255.0f;
  return true;
}

bool color_swatch_button(const char* id, float colour[3], std::string_view tooltip, FrameInput* input) {
  const std::array<uint8_t, 3> bytes = swatch_bytes(colour);
  const ImVec4 shown(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 1.0f);
  // This scope keeps the fixed "##swatch" and "##picker" ids of two swatches apart.
  ImGui::PushID(id);
  const bool open = ImGui::ColorButton("##swatch", shown, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoTooltip,
                                       ImVec2(28, 22));
  if (ImGui::IsItemHovered() && !tooltip.empty()) widgets::set_tooltip("%s", std::string(tooltip).c_str());
  if (open) ImGui::OpenPopup("##picker");
  bool changed = false;
  if (ImGui::BeginPopup("##picker")) {
    const std::array<float, 3> start = picker_start(bytes);
    float edited[3] = {start[0], start[1], start[2]};
    // InputHSV makes the picker read and write `edited` as hue, saturation and value, although its
    // fields display RGB.
    if (ImGui::ColorPicker3("##pick", edited,
                            ImGuiColorEditFlags_InputHSV | ImGuiColorEditFlags_DisplayRGB |
                                ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSidePreview |
                                ImGuiColorEditFlags_PickerHueBar))
      changed = picker_result({edited[0], edited[1], edited[2]}, bytes, colour);
    if (input && escape_pressed(*input, true)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return changed;
}

void color_swap_row(feature::Context& cx) {
  const uint8_t lang = cx.lang();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
  if (widgets::icon_button("colors-swap", widgets::utf8(0xE83C), i18n::tr(lang, "colors.swap"), false, true, 22.0f))
    cx.commands().execute(cx.window(), Command::SwapColors);
  ImGui::SameLine();
  if (widgets::icon_button("colors-default", widgets::utf8(0xE462), i18n::tr(lang, "colors.default"), false, true,
                           22.0f))
    cx.commands().execute(cx.window(), Command::DefaultColors);
  ImGui::PopStyleVar();
}
