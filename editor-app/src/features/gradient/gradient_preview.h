#pragma once
// The gradient of the gradient settings and the bar that shows a gradient: in the options bar, in the stop
// controls and in the gradient pop-up.
#include <imgui.h>

#include "filters/gradient.h"
#include "settings/settings.h"

// The gradient the settings describe with the two swatch colours (sRGB): main to secondary, main to clear, or
// the custom stops; mixing mode min(interp, 2); normalised. The stored lists are never changed here.
Gradient to_gradient(const GradientSettings& g, const float main[3], const float secondary[3]);
// Replaces the custom stops with copies of the gradient's stops; the source is left as it is.
void set_custom_stops(GradientSettings& g, const Gradient& gradient);
// Freezes the current gradient into custom stops and makes the source custom; nothing when it already is.
void make_custom(GradientSettings& g, const float main[3], const float secondary[3]);

// Draws the gradient in the rectangle: a light ground, a checkerboard, the colours premultiplied by their
// opacity in vertical strips every 2 points (at least 2 strips), and a thin dark outline.
void gradient_bar(ImDrawList* dl, ImVec2 min, ImVec2 max, const Gradient& gradient);
