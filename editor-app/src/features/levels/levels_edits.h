#pragma once
// The edits the levels and curves editors, their commands and the canvas make on the active adjustment layer
// besides the editors' own controls: auto levels, the eyedroppers' arming, a curve point set from the photo and
// the tone at which a picked colour enters a curve.
#include <cstdint>

#include "adjust/curves.h"
#include "color/mode.h"
#include "color/space.h"

struct Adjustments;

namespace feature {
class Context;
}

// Spreads the tones of the photo under the active adjustment layer over one level (master in RGB and Gray, L in
// Lab). With `working` (the panel's copy) the new levels are written there and the panel records the step;
// without, the layer changes directly as the step "h.levels.auto". Either way the outcome becomes the levels
// message of the layer. Nothing happens without an active adjustment layer or when the photo cannot be measured.
void auto_levels(feature::Context& cx, Adjustments* working);

// Arms the eyedropper `kind` (0 black, 1 gray, 2 white, 3 curve point), or disarms it when it is armed; a pick
// armed for the curve point shows its hint under the curves editor.
void toggle_levels_picker(feature::Context& cx, uint8_t kind);

// Sets the point of `channel`'s curve at `x` to height `y` on the active adjustment layer (a point within 1e-4 of
// `x` is replaced, the curve keeps at most 16 points). No undo step: the caller pushes it.
void set_curve_point_from_pick(feature::Context& cx, uint32_t channel, float x, float y);

// The curve with the point (x, y) set: points within 1e-4 of x dropped, then the curve point rules.
Curve curve_with_point(const Curve& curve, float x, float y);

// The tone at which a sample (document encoding) enters the curve of `channel`, through the layer's levels and,
// for the colour channels, the master curve.
float levels_picker_target(const Vec3& sample, const Levels& levels, const Curve& master, uint32_t channel, Mode mode);
