#pragma once
// The colour wheel: a hue disc with a puck that sets a tint's direction and strength in the unit disc.
#include <string>

// One frame's drag of the puck by (dx, dy) screen pixels (y down) on a wheel of radius `radius`: relative, the
// whole radius moving the value by 0.5 (a quarter of that when fine), kept within the unit circle.
void wheel_drag(float& x, float& y, float dx, float dy, float radius, bool fine);

// The pushes of a wheel's point on red, green and blue: red at angle 0, green at 120 degrees, blue at 240.
struct WheelPush {
  float r, g, b;
};
WheelPush wheel_push(float x, float y);
// The readout line: "R +0.50  G -0.25  B -0.25".
std::string wheel_readout(float x, float y);

// Draws the control at the cursor, `size` px square, and applies the pointer's gestures to x and y: a drag
// moves the puck, a double click centres it. The identifier keeps no state.
void color_wheel(const char* id, float& x, float& y, float size);
