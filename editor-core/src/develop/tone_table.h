#pragma once
// The development's tone table: the look's tone curve as 2048 output levels (linear, 0..1) over scene light from
// -16 to +4 stops; in black and white a print curve of the paper grade, split-grade printing and the zone curve.
#include <vector>

#include "develop/develop.h"

namespace develop {

inline constexpr int TONE_TABLE_ENTRIES = 2048;

// The base curve with slope factor k about its pivot, read shift stops brighter.
std::vector<float> base_tone_table(float k, float shift);
// The table of a development's settings.
std::vector<float> tone_curve_table(const Develop& develop);
// The paper grade (-1..5) a black-and-white type prints at when no grade is set: its contrast factor read as
// the paper's exposure range.
float type_grade(BwKind kind);

}  // namespace develop
