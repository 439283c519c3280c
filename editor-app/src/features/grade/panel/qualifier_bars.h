#pragma once
// The qualifier's bars as numbers: where the hue range's edges sit on the bar, which part of a range a press
// takes, and how a drag moves it.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "adjust/qualifier.h"

enum class BarGrab : uint8_t { Low, High, Whole };

// The hue range's edges as bar fractions (0..1); none while every hue is selected.
std::optional<std::pair<float, float>> hue_edges(const Qualifier& q);
// The bins (of `bins` across the bar, at their middles) outside the selected hues, as runs [first, last].
std::vector<std::pair<int, int>> hue_shaded_runs(const Qualifier& q, int bins);
std::vector<std::pair<int, int>> range_shaded_runs(float low, float high, int bins);

// What a press at bar fraction `t` takes on the hue bar of width `width` px; a press while every hue is
// selected makes a ±25 degree range there first.
BarGrab hue_press(Qualifier& q, float t, float width);
// A drag on the hue bar: the pointer now at fraction `t`, moved `dt` (fraction) this frame.
void hue_drag(Qualifier& q, BarGrab grab, float t, float dt);

BarGrab range_press(float low, float high, float t, float width);
void range_drag(std::array<float, 2>& range, BarGrab grab, float t, float dt);

// The qualifier differs from a new grade's.
bool qualifier_is_default(const Qualifier& q);
