#pragma once
// The window commands of adjustment layers (circle, rectangle, gradient, polygon, from the selection), the
// radial and linear adjustment layers, and the grading qualifier's eyedropper and selection view.
namespace feature {
class Registry;
}

void install_grade_window_commands(feature::Registry& registry);
