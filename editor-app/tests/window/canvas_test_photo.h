#pragma once
// What the window tests of the canvas tools share: a quiet window whose clock starts at zero, a small generated
// landscape to work on, and a count of the screen pixels a gesture changed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "document/document.h"
#include "shell/ui_renderer.h"
#include "../quiet_window.h"
#include "x11_shot.h"

class CanvasTestWindow final : public QuietWindow {
 public:
  explicit CanvasTestWindow(UiRenderer& r) : QuietWindow(&r, r.name()) { t = 0.0; }
};

// A small landscape: a sky graded to the horizon, a darker hill and a low sun, with a little grain.
inline Document generated_photo(uint64_t w, uint64_t h) {
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const double fy = static_cast<double>(y) / static_cast<double>(h);
      const double hill = 0.62 + 0.08 * std::sin(static_cast<double>(x) * 0.05);
      const double grain = ((x * 7919 + y * 104729) % 97) / 97.0 * 0.03;
      double red = 0.35 + 0.4 * fy, green = 0.55 + 0.2 * fy, blue = 0.9 - 0.3 * fy;
      if (fy > hill) red = 0.18, green = 0.32, blue = 0.12;
      const double dx = static_cast<double>(x) - 0.7 * static_cast<double>(w),
                   dy = static_cast<double>(y) - 0.35 * static_cast<double>(h);
      if (dx * dx + dy * dy < 100.0) red = 1.0, green = 0.85, blue = 0.5;
      auto v = [&](double c) { return static_cast<uint16_t>(std::clamp(c + grain, 0.0, 1.0) * 65535.0); };
      r.pixel_mut(x, y) = Rgba16{v(red), v(green), v(blue), 65535};
    }
  return Document::new_with_layer(std::move(r), "photo");
}

// Pixels of the rectangle (ends exclusive) that differ by more than 60 in some channel between two shots.
inline int changed_pixels(const x11shot::Shot& a, const x11shot::Shot& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t *p = a.at(x, y), *q = b.at(x, y);
      n += std::abs(p[0] - q[0]) > 60 || std::abs(p[1] - q[1]) > 60 || std::abs(p[2] - q[2]) > 60;
    }
  return n;
}
