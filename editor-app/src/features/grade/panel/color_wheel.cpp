#include "features/grade/panel/color_wheel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "kit/slider_texts.h"

namespace {

constexpr float TAU = 6.28318530718f;
constexpr float AXIS = 0.8660254f;

ImU32 hue_colour(float angle, float base, float amount, int alpha = 255) {
  auto channel = [&](float shift) {
    const float v = std::clamp(base + amount * std::cos(angle + shift), 0.0f, 1.0f);
    return static_cast<int>(std::lround(v * 255.0f));
  };
  return IM_COL32(channel(0.0f), channel(-TAU / 3.0f), channel(TAU / 3.0f), alpha);
}

// The hue disc: a fan of 72 triangles coloured at their corners, grey at the centre.
void disc(ImDrawList* dl, ImVec2 m, float r) {
  const ImVec2 uv = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  dl->PrimReserve(72 * 3, 74);
  const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  dl->PrimWriteVtx(m, uv, IM_COL32(107, 107, 107, 255));
  for (int i = 0; i <= 72; ++i) {
    const float t = static_cast<float>(i) / 72.0f * TAU;
    dl->PrimWriteVtx(ImVec2(m.x + r * std::cos(t), m.y - r * std::sin(t)), uv, hue_colour(t, 0.42f, 0.275f));
  }
  for (int i = 1; i <= 72; ++i) {
    dl->PrimWriteIdx(base);
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
  }
}

}  // namespace

void wheel_drag(float& x, float& y, float dx, float dy, float radius, bool fine) {
  const float k = fine ? 0.25f : 1.0f;
  x += 0.5f * dx / radius * k;
  y -= 0.5f * dy / radius * k;
  const float l = std::hypot(x, y);
  if (l > 1.0f) {
    x /= l;
    y /= l;
  }
}

WheelPush wheel_push(float x, float y) { return {x, -0.5f * x + AXIS * y, -0.5f * x - AXIS * y}; }

std::string wheel_readout(float x, float y) {
  const WheelPush p = wheel_push(x, y);
  return "R " + widgets::readout_number(p.r) + "  G " + widgets::readout_number(p.g) + "  B " +
         widgets::readout_number(p.b);
}

void color_wheel(const char* id, float& x, float& y, float size) {
  ImGui::PushID(id);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##wheel", ImVec2(size, size));
  const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  // The press itself moves nothing, whatever the pointer did since the last frame.
  const bool pressed_now = ImGui::IsItemActivated();
  // A slow frame may take the last moves together with the release: they still belong to the drag.
  const bool released_now = ImGui::IsItemDeactivated();
  ImGui::PopID();
  const ImVec2 m(p0.x + size * 0.5f, p0.y + size * 0.5f);
  const float r = size * 0.5f - 3.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(p0.x - 2, p0.y - 2), ImVec2(p0.x + size + 2, p0.y + size + 2), true);
  disc(dl, m, r);
  for (int i = 0; i < 72; ++i) {
    const float a = static_cast<float>(i) / 72.0f * TAU, b = static_cast<float>(i + 1) / 72.0f * TAU;
    dl->AddLine(ImVec2(m.x + (r + 1) * std::cos(a), m.y - (r + 1) * std::sin(a)),
                ImVec2(m.x + (r + 1) * std::cos(b), m.y - (r + 1) * std::sin(b)), hue_colour(a, 0.42f, 0.5f), 3.0f);
  }
  dl->AddCircle(m, r / 2.0f, IM_COL32(0, 0, 0, 40), 0, 1.0f);
  dl->AddLine(ImVec2(m.x - 6, m.y), ImVec2(m.x + 6, m.y), IM_COL32(0, 0, 0, 90), 1.0f);
  dl->AddLine(ImVec2(m.x, m.y - 6), ImVec2(m.x, m.y + 6), IM_COL32(0, 0, 0, 90), 1.0f);

  const ImGuiIO& io = ImGui::GetIO();
  // A drag belongs to the wheel it started on and lasts while the button is held: motion is taken only then and
  // in the frame of the release itself. A wheel left marked active with the button up (a release it did not
  // see) lets go at once instead of taking the pointer's way to another control.
  const bool held = io.MouseDown[ImGuiMouseButton_Left];
  const bool release_frame = io.MouseReleased[ImGuiMouseButton_Left];
  if (active && !held && !release_frame) ImGui::ClearActiveID();
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    x = 0.0f;
    y = 0.0f;
  } else if (((active && held) || ((active || released_now) && release_frame)) && !pressed_now) {
    wheel_drag(x, y, io.MouseDelta.x, io.MouseDelta.y, r, io.KeyShift);
  }

  const ImVec2 p(m.x + r * x, m.y - r * y);
  if (x != 0.0f || y != 0.0f) dl->AddLine(m, p, IM_COL32(120, 120, 120, 120), 1.0f);
  dl->AddCircleFilled(p, 6.0f, IM_COL32(0, 0, 0, 90));
  dl->AddCircle(p, 5.0f, IM_COL32(255, 255, 255, 255), 0, 2.0f);
  dl->PopClipRect();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}
