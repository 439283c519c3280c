/*
 * Converts the plain-number stops to a Gradient, normalizes it, and paints its colours with their
 * alpha over a checkerboard, which shows through where the gradient is transparent.
 */
#include <algorithm>
#include <cmath>

#include "filters/gradient.h"
#include "tools/gradient_preview.h"

namespace {
uint8_t byte_of(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}
}  // namespace

void gradient_bar(ImDrawList* dl, ImVec2 min, ImVec2 max, const PreviewStops& stops) {
  Gradient g;
  for (const auto& c : stops.colors) g.color_stops.push_back({c[0], {c[1], c[2], c[3]}, c[4]});
  for (const auto& a : stops.alphas) g.opacity_stops.push_back({a[0], a[1], a[2]});
  g.interp = stops.interp;
  g = g.normalized();
  constexpr float SQUARE = 6.0f;
  for (float y = min.y; y < max.y; y += SQUARE)
    for (float x = min.x; x < max.x; x += SQUARE) {
      const bool dark = (int((x - min.x) / SQUARE) + int((y - min.y) / SQUARE)) % 2 == 1;
      // Squares at the right and bottom are cut to the rectangle: a 20 px width ends with a 2 px
      // square.
      dl->AddRectFilled(ImVec2(x, y), ImVec2(std::min(x + SQUARE, max.x), std::min(y + SQUARE, max.y)),
                        dark ? IM_COL32(153, 153, 153, 255) : IM_COL32(204, 204, 204, 255));
    }
  const int columns = std::max(1, int(max.x - min.x));
  for (int i = 0; i < columns; ++i) {
    // Dividing by columns - 1 puts the last column exactly at 1: for 100 columns, 99 / 99. A
    // single column would divide zero by zero, hence its own case.
    const float t = columns == 1 ? 0.0f : float(i) / float(columns - 1);
    const std::array<float, 4> c = g.color_at(t);
    dl->AddRectFilled(ImVec2(min.x + float(i), min.y), ImVec2(min.x + float(i + 1), max.y),
                      IM_COL32(byte_of(c[0]), byte_of(c[1]), byte_of(c[2]), byte_of(c[3])));
  }
}
