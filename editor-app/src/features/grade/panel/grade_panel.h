#pragma once
// The colour grading panel under the photo: the header with its tabs and buttons, the tab's body, the side
// column with the node picker and the intensity and skin sliders, and the write-back of the frame's edit.
#include <cstdint>
#include <string>

namespace feature {
class Context;
class Registry;
}  // namespace feature
struct Grade;

// The panel's side column and scope sizes for a body height: the scope's side (min(h - 112, 230)) and the
// column's width (at least 150).
struct GradeBodySizes {
  float scope = 0, side = 0;
};
GradeBodySizes grade_body_sizes(float body_height);

// One frame of the panel in the current area.
void grade_panel_ui(feature::Context& cx);

void install_grade_panel(feature::Registry& registry);
