#pragma once
// The grading panel's header: title, the nine tabs (a tab that holds something for the node marked " •") and
// the close, reset and export buttons at the right end.
#include <array>
#include <string>

#include "features/grade/grade_panel_state.h"

namespace feature {
class Context;
}
struct Grade;

// The tabs' texts for this node: LUT marked while it has a table, Qualifier while it is on, Windows while the
// layer has a window.
std::array<std::string, feature::GRADE_TAB_COUNT> grade_tab_labels(uint8_t lang, const Grade& g, bool has_windows);

struct GradeHeaderResult {
  bool close = false;
  bool export_lut = false;
};
// Draws the header row; Reset writes the default grade into `g` at once.
GradeHeaderResult grade_header_ui(feature::Context& cx, Grade& g, bool has_windows);
