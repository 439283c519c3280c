#pragma once
// The curves group of the adjustments panel: the channel choice of the document's mode, the square curve area
// with the other channels' curves dimmed, the points added, dragged and dragged out, and the hover readout. It
// edits the panel's copy of the settings; writing back and undo are the panel's.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "adjust/curves.h"
#include "host/feature.h"
#include "features/levels/curve_parts.h"  // curve_is_identity
#include "features/levels/levels_histogram.h"

struct CurveChannel {
  int index;
  std::string_view key;
};
// The curve channels of a mode, in the order the choice shows them.
std::vector<CurveChannel> curve_channels(Mode mode);
// The chosen channel, or the mode's first when the chosen one is not among the mode's.
int valid_curve_channel(Mode mode, int chosen);

using CurvePoints = std::vector<std::pair<float, float>>;
// A press at (x, y) in 0..1 on an area of `side` px: the point within 10 px becomes the dragged one; else a new
// point on the curve is inserted when there is room (fewer than 16, none within 0.03 in x). The dragged index.
std::optional<size_t> curve_press(CurvePoints& pts, const Curve& curve, float x, float y, float side);
// The dragged point follows the pointer (x, y in 0..1 before clamping, `outside` when the pointer is more than
// 24 px out of the area): kept between its neighbours, or removed when outside and more than 2 points remain.
// False once the point is removed (the drag ends).
bool curve_drag(CurvePoints& pts, size_t index, float x, float y, bool outside);

// The group's body for the copy's curves: channel row, curve area, readout. `chosen` is the channel kept by
// the caller between frames.
// `received`, when given, are the histograms of what the channels' curves receive, drawn behind the curves.
void curves_section(Curves& curves, Mode mode, int& chosen, uint8_t lang,
                    const levelsui::LevelsHistograms* received = nullptr);
