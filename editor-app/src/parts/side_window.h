#pragma once
// The floating window that a dialog working beside the canvas shows (Refine Edge, content-aware fill): at the
// canvas area's top right, its content 252 px wide, inner margin 14 and corner radius 10, sized to its content.
#include <imgui.h>

#include <array>
#include <utility>

namespace sidewindow {

inline constexpr float CONTENT_WIDTH = 252.0f;

// Draws the window `id` with `body()` inside; returns what the body returned (a default when hidden).
template <class Body>
auto draw(const char* id, const std::array<float, 4>& canvas, Body&& body) -> decltype(body()) {
  ImGui::SetNextWindowPos({canvas[2] - 280.0f, canvas[1] + 12.0f}, ImGuiCond_Always);
  ImGui::SetNextWindowSize({CONTENT_WIDTH + 28.0f, 0.0f}, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {14.0f, 14.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  decltype(body()) out{};
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin(id, nullptr, flags)) out = std::forward<Body>(body)();
  ImGui::End();
  ImGui::PopStyleVar(2);
  return out;
}

}  // namespace sidewindow
