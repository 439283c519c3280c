#pragma once
// The ranges of the tool options that the options bar edits, and the mend a hand-edited settings file gets: a
// value that is not a number never reaches a tool. Other values outside a range are kept as written (the bar
// shows them at its ends) so that the settings text reads back as it was written.
#include "settings/settings.h"

struct OptionRange {
  float min, max;
};

inline constexpr OptionRange BRUSH_SIZE_RANGE{1.0f, 2500.0f};
inline constexpr OptionRange FRACTION_RANGE{0.0f, 1.0f};
inline constexpr OptionRange BRUSH_FLOW_RANGE{0.01f, 1.0f};  // the mixer's own field reaches 0
inline constexpr OptionRange MAG_WIDTH_RANGE{1.0f, 60.0f};
inline constexpr OptionRange MAG_FREQUENCY_RANGE{0.0f, 100.0f};
inline constexpr OptionRange TOLERANCE_RANGE{0.0f, 255.0f};

// The value clamped into the range; `fallback` (itself in range) when it is not a number. An infinity clamps
// to the end of its sign.
float mend_option(float value, OptionRange range, float fallback);

// Every tool option of the settings and every kept brush that is not a number set to its default.
void mend_tool_options(Settings& s);
