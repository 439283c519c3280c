#pragma once
// The crop frame on the canvas: the outside shaded, the thirds, eight handles, the output size under the frame
// and, while a straightening line is drawn, the line with the angle it levels.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kit/overlay_draw.h"

namespace overlay {

// The frame in document pixels: centre, size and angle (radians); mode 1 while the line a to b is drawn.
struct CropOverlay {
  Vec2f centre;
  float w = 0, h = 0, angle = 0;
  uint8_t mode = 0;  // 0 framing, 1 straightening
  Vec2f a, b;        // the straightening line
};
float crop_shade_factor(float zoom, float w, float h);
std::string crop_size_label(float w, float h);
// The straightening angle in degrees, folded into (-45, 45]; nothing for a line under 2 document pixels.
std::optional<float> straighten_angle(Vec2f a, Vec2f b);
std::string degrees_label(float degrees);
void draw_crop_frame(ImDrawList* dl, const Frame& f, const CropOverlay& c);

}  // namespace overlay
