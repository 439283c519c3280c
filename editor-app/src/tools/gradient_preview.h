#pragma once
// The gradient the gradient options preview: its stops as the gradient settings and the two colours give them,
// and the bar that paints them over a checkerboard. The stops travel as plain numbers, since the settings and
// the gradient code each name their own stop type.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <vector>

struct GradientSettings;

struct PreviewStops {
  std::vector<std::array<float, 5>> colors;  // position, red, green, blue, midpoint
  std::vector<std::array<float, 3>> alphas;  // position, opacity, midpoint
  uint8_t interp = 0;
};

// Main to secondary colour, main colour to clear, or the custom stops, by the settings' source.
PreviewStops preview_stops(const GradientSettings& g, const float main[3], const float secondary[3]);

// Paints the stops into the rectangle over 6 px checker squares, one colour per pixel column.
void gradient_bar(ImDrawList* dl, ImVec2 min, ImVec2 max, const PreviewStops& stops);
