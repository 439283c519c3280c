#pragma once
// The windows section of an adjustment layer: the add-window row and the list of its windows with their
// remove, invert and add/subtract buttons and the softness of the selected one.
#include <string>
#include <vector>

#include "filters/gradmask_windows.h"

namespace feature {
class Context;
class Registry;
}  // namespace feature

// The list's label of each window: its kind's glyph, two spaces, the kind's name and its number among the
// windows of that kind, counted from 1 in list order.
std::vector<std::string> window_labels(const std::vector<MaskPart>& windows, uint8_t lang);

// The row of add-window buttons of `size` px.
void add_window_row(feature::Context& cx, float size);
// The windows list of the active layer; one undo step "h.mask.shape" per gesture that changes it.
void windows_list(feature::Context& cx);

// The Windows tab of the grading panel: the "Add window" title, the row of 30 px buttons and a hint in a
// 320 px header, then the list at most 420 px wide.
void grade_windows_tab(feature::Context& cx);

void install_grade_windows_section(feature::Registry& registry);
