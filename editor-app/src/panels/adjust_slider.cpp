/*
 * Handles and draws one slider per call: an invisible button covers both the text row and the
 * track, the mouse is applied to value first, and the drawing after it therefore shows this
 * frame's result. Dragged values pass through slider_value, while a double click writes the reset
 * exactly as the spec gives it.
 */
#include "panels/adjust_slider.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/widgets.h"

float slider_value(float v, const SliderSpec& spec) {
  const double p = std::pow(10.0, spec.decimals);
  const double r = std::round(double(std::clamp(v, spec.lo, spec.hi)) * p) / p;
  // Rounding can step past an end that is not a multiple of the step: with hi 0.25 and one
  // decimal, 0.25 rounds to 0.3 and is cut back to 0.25 here.
  return std::clamp(static_cast<float>(r), spec.lo, spec.hi);
}

SliderResponse adjust_slider(const char* id, const SliderSpec& spec, float& value) {
  SliderResponse out;
  ImGui::PushID(id);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 20.0f);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float row = 16.0f, track_h = 14.0f;
  ImGui::InvisibleButton("##slider", ImVec2(width, row + track_h));
  const bool held = ImGui::IsItemActive();
  out.active = held;
  const float left = p0.x + 6.0f, right = p0.x + width - 6.0f;
  const float span = spec.hi - spec.lo;
  // A range without width puts every value at the left end instead of dividing by zero.
  auto to_x = [&](float v) {
    const float t = span > 0 ? (std::clamp(v, spec.lo, spec.hi) - spec.lo) / span : 0.0f;
    return left + t * (right - left);
  };
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    // The bytes are compared, so a NaN can be reset too, and a double click on a value already at
    // the reset reports no change.
    if (std::memcmp(&value, &spec.reset, sizeof value) != 0) {
      value = spec.reset;
      out.changed = true;
    }
  } else if (held && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f) && right > left) {
    // The pointer's place on the track becomes a fraction: on a 200 point track over -100..100, 50
    // points from the left gives 0.25 and so -50. Beyond the ends it stays at lo or hi.
    const float t = std::clamp((ImGui::GetIO().MousePos.x - left) / (right - left), 0.0f, 1.0f);
    const float v = slider_value(spec.lo + t * span, spec);
    // Moving the pointer without changing the rounded value is no change (and a NaN is left alone until then).
    if (!(v == value)) {
      value = v;
      out.changed = true;
    }
  }
  if (!spec.tip.empty() && ImGui::IsItemHovered() && !held) ImGui::SetTooltip("%.*s", int(spec.tip.size()), spec.tip.data());

  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f = widgets::font(12.0f);
  const std::string label(spec.label);
  dl->AddText(f, 12.0f, ImVec2(p0.x, p0.y + 1), widgets::LIGHT, label.c_str());
  char buf[48];
  // The unit is a view without a guaranteed terminator, hence the explicit length.
  if (std::isfinite(value)) std::snprintf(buf, sizeof buf, "%.*f%.*s", spec.decimals, double(value), int(spec.unit.size()), spec.unit.data());
  else std::snprintf(buf, sizeof buf, "-");
  const bool at_default = value == spec.reset;
  const float tw = f->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, buf).x;
  dl->AddText(f, 12.0f, ImVec2(p0.x + width - tw, p0.y + 1), at_default ? widgets::HINT : widgets::ACCENT, buf);

  const float ty = p0.y + row + track_h * 0.5f;
  dl->AddRectFilled(ImVec2(left, ty - 1.5f), ImVec2(right, ty + 1.5f), IM_COL32(58, 58, 58, 255), 1.5f);
  const float xd = to_x(spec.reset);
  dl->AddLine(ImVec2(xd, ty - 4), ImVec2(xd, ty + 4), widgets::DIM, 1.0f);
  if (std::isfinite(value)) {
    const float xv = to_x(value);
    if (!at_default)
      dl->AddRectFilled(ImVec2(std::min(xd, xv), ty - 1.5f), ImVec2(std::max(xd, xv), ty + 1.5f), widgets::ACCENT);
    dl->AddCircleFilled(ImVec2(xv, ty), 5.0f, held ? widgets::ACCENT : widgets::LIGHT);
  }
  ImGui::PopID();
  return out;
}
