/*
 * Paints a gradient into a rectangle as a preview. A checkerboard goes down first so that
 * transparent parts show, then the gradient is sampled at even steps and drawn as narrow strips
 * that blend from one sample to the next, and a border goes on last. A gradient with an empty
 * colour or opacity list leaves just the bordered checkerboard.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "features/gradient/gradient_preview.h"

namespace {

uint8_t byte_of(float v) {
  // Written as a negated test so that NaN, which fails every comparison, gives 0 as well and never
  // reaches the integer cast.
  if (!(v > 0.0f)) return 0;
  return static_cast<uint8_t>(std::min(v, 1.0f) * 255.0f);
}

}  // namespace

void gradient_bar(ImDrawList* dl, ImVec2 min, ImVec2 max, const Gradient& gradient) {
  const float w = max.x - min.x, h = max.y - min.y;
  if (!(w > 0.0f) || !(h > 0.0f)) return;
  dl->AddRectFilled(min, max, IM_COL32(200, 200, 200, 255), 2.0f);
  constexpr float CELL = 6.0f;
  dl->PushClipRect(min, max, true);
  for (int row = 0; min.y + CELL * float(row) < max.y; ++row)
    for (int col = 0; min.x + CELL * float(col) < max.x; ++col)
      if ((row + col) % 2 == 0) {
        const ImVec2 a(min.x + CELL * float(col), min.y + CELL * float(row));
        dl->AddRectFilled(a, ImVec2(std::min(a.x + CELL, max.x), std::min(a.y + CELL, max.y)),
                          IM_COL32(150, 150, 150, 255));
      }
  dl->PopClipRect();
  if (!gradient.color_stops.empty() && !gradient.opacity_stops.empty()) {
    // One strip for about two pixels of width, with one more sample than strips: a bar 120 wide
    // gets 60 strips and 61 samples.
    const int n = std::max(static_cast<int>(std::ceil(w / 2.0f)), 2);
    std::vector<ImU32> samples(static_cast<size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
      const std::array<float, 4> c = gradient.color_at(float(k) / float(n));
      const float a = std::clamp(std::isnan(c[3]) ? 0.0f : c[3], 0.0f, 1.0f);
      // The colour premultiplied by its opacity, handed to the draw list (which blends straight alpha) as the
      // straight colour with that alpha.
      samples[size_t(k)] = IM_COL32(byte_of(c[0]), byte_of(c[1]), byte_of(c[2]), byte_of(a));
    }
    for (int k = 0; k < n; ++k) {
      const float x0 = min.x + w * float(k) / float(n), x1 = min.x + w * float(k + 1) / float(n);
      const ImU32 a = samples[size_t(k)], b = samples[size_t(k) + 1];
      // Corner colours run clockwise from the top left, so a, b, b, a varies the strip from left
      // to right only.
      dl->AddRectFilledMultiColor(ImVec2(x0, min.y), ImVec2(x1, max.y), a, b, b, a);
    }
  }
  dl->AddRect(min, max, IM_COL32(0, 0, 0, 140), 2.0f, 0, 1.0f);
}
