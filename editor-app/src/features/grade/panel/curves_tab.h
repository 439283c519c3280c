#pragma once
// The Color curves tab: the five grading curves (hue against hue, saturation and luminance; luminance and
// saturation against saturation), one shown at a time on a plot where points are added, dragged and removed.
#include <cstddef>
#include <cstdint>

struct Grade;

// `selected` is the curve shown (0..4), kept by the panel.
void grade_curves_tab(uint8_t lang, Grade& g, size_t& selected);
