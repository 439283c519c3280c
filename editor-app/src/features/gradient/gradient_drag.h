#pragma once
// The gradient tool's handling of the canvas pointer and its drawing over the photo.
#include "host/canvas_input.h"
#include "host/feature.h"
#include "features/gradient/gradient_overlay.h"

struct LiveGradient;

// Every frame the canvas routes the pointer to the gradient tool.
void gradient_tool_drag(feature::Context& cx, const CanvasInput& in);
// The grabbing hand while a part is dragged; over the live gradient the move arrows on its line and the grab
// hand on its other parts; none (the crosshair) elsewhere.
std::optional<CanvasCursor> gradient_hover_cursor(feature::Context& cx, const CanvasInput& in);
// What the overlay shows of the live gradient in the frame's mapping.
GradientOverlay gradient_overlay_of(const feature::Context& cx, const LiveGradient& g, Vec2f origin, float zoom);
void draw_live_gradient(feature::Context& cx, const CanvasInput& in);
