#pragma once
// The film conversion panel: medium, film, lab, the six print corrections, Auto, the Gray and Border pickers,
// the linear-scan switch and the scanner calibration of the active layer's conversion. Drawn in the side
// column's place of the adjustments while the conversion is the panel's target.
#include <optional>
#include <string_view>

#include "adjust/scan.h"
#include "host/feature.h"
#include "features/scan/scan_state.h"

namespace scanui_panel {

// What a frame of the panel asks beyond its edits of the working copy; carried out at the frame's end.
enum class Remeasure : uint8_t { None, KeepBase, MeasureBase };
enum class Calibration : uint8_t { None, Forget, Calibrate };

struct PanelRequests {
  Remeasure remeasure = Remeasure::None;
  Calibration calibration = Calibration::None;
  std::optional<feature::ScanPickKind> picker;
};

// Draws the controls over `work` (the active layer's settings) and records the requests. Nothing else changes.
PanelRequests draw_controls(feature::Context& cx, Scan& work, bool raw_scan_mode);
// Stores `work` on the active layer when it differs from `before`, with one undo step per pointer gesture
// under `label`; false when nothing changed.
bool commit_scan(feature::Context& cx, const Scan& work, const Scan& before, std::string_view label);
// The frame's requests in order (picker, calibration, re-measure), then the commit of `work` as "scan.h.adjust".
void carry_out(feature::Context& cx, const PanelRequests& rq, Scan& work, const Scan& before);
// The panel of one frame.
void scan_panel_ui(feature::Context& cx);

void install_scan_panel(feature::Registry& registry);

}  // namespace scanui_panel
