#pragma once
// Pieces of the curves editor beside its graph: the curve drawn as a line, the histograms of what each channel's
// curve receives, the Reset of one channel and the eyedropper row with "Point from photo".
#include <imgui.h>

#include <array>

#include "adjust/curves.h"
#include "features/levels/levels_input.h"
#include "features/levels/levels_histogram.h"

namespace feature {
class Context;
}

// A curve that leaves values alone: first x under 1e-4, last x over 0.9999, every point within 1e-4 of the diagonal.
bool curve_is_identity(const Curve& c);

namespace curvesui {

// The 129 points of the curve's line in a graph square of `size` whose bottom-left corner is `bottom_left`:
// x = i / 128 sampled from the curve's 1025-entry table, the last at x = 1.
std::array<ImVec2, 129> curve_line(const Curve& curve, ImVec2 bottom_left, float size);
// Strokes it 1.7 px wide (nothing for a fully transparent colour).
void draw_curve_line(ImDrawList* dl, ImVec2 bottom_left, const Curve& curve, float size, ImU32 colour);

// The histogram of what channel c's curve receives (its component through the levels as the curves see them),
// appended to `out` as a line.
void curve_input_histogram(const LevelsInput& in, const Levels& levels, int channel, levelsui::LevelsHistograms& out);

// Reset for the channel: enabled while its curve is not the identity; sets it to (0, 0), (1, 1).
void curves_reset_button(uint8_t lang, Curves& curves, int channel);
// The levels eyedroppers then "Point from photo", which arms or disarms the curve point pick.
void curves_pick_row(feature::Context& cx, Mode mode);

}  // namespace curvesui
