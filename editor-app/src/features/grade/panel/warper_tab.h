#pragma once
// The Warper tab: a mesh of 36 points over the hue and chroma disc (12 hues by 3 chromas); dragging a point
// takes the colours near its home to another hue and chroma, and its sliders set its shifts by number.
#include <cstdint>
#include <optional>
#include <utility>

#include "adjust/grade.h"

using WarpPoint = std::pair<uint8_t, uint8_t>;  // sector 0..11, ring 0..2

// The point's home chroma (0.06, 0.13, 0.22 for rings 0..2).
float warper_home_chroma(uint8_t ring);
// Where the point is drawn, as an offset from the disc's centre (screen pixels, y down) on a disc of radius R.
std::pair<float, float> warper_offset(const WarpMesh& warp, WarpPoint p, float radius);
// The displaced point nearest to the offset, closer than 12 px (the earlier point on a tie).
std::optional<WarpPoint> warper_hit(const WarpMesh& warp, float radius, float dx, float dy);
// Moves the point to the pointer's offset from the centre: its hue shift (within ±90 degrees) and chroma shift
// (the pointer's chroma, capped at 0.3, against the home chroma). The luminance shift stays.
void warper_drag(WarpMesh& warp, WarpPoint p, float radius, float dx, float dy);

void grade_warper_tab(uint8_t lang, Grade& g, std::optional<WarpPoint>& selected);
