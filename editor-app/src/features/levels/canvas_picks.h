#pragma once
// The picks made by clicking on the photo while a dialog's eyedropper is armed: the levels eyedroppers' sample
// radius, their messages, and the curves point pick's choice of point and its drag.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/canvas_input.h"
#include "host/feature.h"
#include "features/levels/levels_input.h"  // the message a pick leaves
#include "kit/number_text.h"

// The levels eyedropper's sample radius in image pixels: 2.5 screen points, rounded, between 1 and 24.
uint32_t levels_pick_radius(float zoom);

// The text key of a levels pick's outcome: its failure for codes 0 to 4, else what was set ("plain" keys
// when the dialog has no input measurement to count clipped pixels with). `which` is 0 black, 1 gray, 2 white.
const char* levels_pick_key(uint8_t code, uint8_t which, bool counted);

// The curves point pick: the point being moved (a feature state), and how a press chooses it.
struct CurvePointDrag {
  uint32_t channel = 0;
  float x = 0.0f, y = 0.0f;
  float start_pointer_y = 0.0f;
  uint8_t phase = 2;  // 0 grabbed, 1 dragging, 2 idle
};
enum class CurvePress : uint8_t { Grab, Add, Full };
// The first point whose x lies strictly within 0.03 of the picked x is grabbed; otherwise a point is added,
// unless the curve already has 16.
std::pair<CurvePress, size_t> curve_point_press(const std::vector<std::pair<float, float>>& points, float x);
// The y of a drag: 0.003 per point upwards from the press, within 0..1.
float curve_drag_y(float drag_y, float start_pointer_y, float pointer_y);
// The median of each channel separately (the element at n / 2 after selection); none without samples.
std::optional<std::vector<float>> channel_medians(const std::vector<std::vector<float>>& samples);

// One canvas frame of the curves point pick (armed for the curve point; the caller checked that the active
// layer is an adjustment layer). A press, or a click while no point is held, samples the photo below the layer
// around the press and grabs the point of the curves editor's channel at that tone, or adds one there (one undo
// step); dragging moves it up or down. The pick stays armed.
void curve_point_pick_frame(feature::Context& cx, const CanvasInput& in);

// The levels and curves eyedroppers' claim on the canvas's pointer.
void install_levels_picks(feature::Registry& r);
