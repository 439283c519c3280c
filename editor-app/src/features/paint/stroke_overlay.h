#pragma once
// What the stroke tools and the patch tool draw over the photo: the band a heal or remove stroke will treat, the
// cross where the clone stamp copies from, and the selection as the patch tool drags it.
#include <imgui.h>

#include <vector>

#include "kit/overlay_draw.h"

namespace overlay {

// A disc at every stroke point and the path through them, as wide as the brush on the screen (at least 2).
void draw_heal_band(ImDrawList* dl, const Frame& f, const std::vector<Vec2f>& points, float brush_size);
// A cross of 7 points each way at the screen point: dark under white.
void draw_clone_cross(ImDrawList* dl, ImVec2 s);
// The selection's rings shifted by the patch drag's offset, dark under white.
void draw_patch_outline(ImDrawList* dl, const Frame& f, const std::vector<std::vector<Vec2f>>& rings, Vec2f offset);

}  // namespace overlay
