/*
 * Answers a canvas click while a film pick is armed: the point is mapped into the image captured
 * at arming, a small window around it is averaged, and the colour gives the layer a new conversion
 * record. A grey pick adjusts the current record from that colour, while a border pick turns it
 * into a film base and measures again. The click uses up the pick however it ends, so the picker
 * has to be armed again for another try. install_scan_pick connects this to the canvas and to the
 * keyboard.
 */
#include "features/scan/scan_pick_point.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "commands/shortcuts.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "features/scan/scan_state.h"
#include "scan/measure.h"
#include "features/scan/workers/measure.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

namespace scanui_panel {

namespace {

// Truncation toward zero to a signed 64-bit number, saturating; not-a-number gives 0.
int64_t truncate_saturating(double v) {
  // Converting not-a-number or an out-of-range double to an integer is undefined in C++, so those
  // cases are settled before the cast.
  if (std::isnan(v)) return 0;
  // As a double this literal rounds up to 2^63, one more than the largest int64_t, which is why
  // the comparison below must include equality.
  constexpr double hi = 9223372036854775807.0;
  if (v >= hi) return std::numeric_limits<int64_t>::max();
  if (v <= -hi) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

}  // namespace

// Gives a window of up to 5 by 5 pixels, end-exclusive and cut at the image's edges. With a
// document 6000 wide reduced to 1500 the factor is 0.25, so x = 402 gives 100.5, pixel 100 and
// columns 98 up to but not including 103; pixel 1 gives 0 to 4. The factor comes from the widths
// and serves both axes.
std::optional<PickWindow> pick_window(float x, float y, uint64_t document_width, uint64_t reduced_width,
                                      uint64_t image_width, uint64_t image_height) {
  const float f = float(reduced_width) / float(std::max<uint64_t>(document_width, 1));
  const int64_t px = truncate_saturating(double(x * f)), py = truncate_saturating(double(y * f));
  // Truncation goes toward zero, so a point less than one reduced pixel left of or above the image
  // still counts as pixel 0.
  if (px < 0 || py < 0 || uint64_t(px) >= image_width || uint64_t(py) >= image_height) return std::nullopt;
  const uint64_t ux = uint64_t(px), uy = uint64_t(py);
  return PickWindow{ux >= 2 ? ux - 2 : 0, std::min(image_width, ux + 3), uy >= 2 ? uy - 2 : 0,
                    std::min(image_height, uy + 3)};
}

// Sums in double and leaves alpha out. An empty window gives black instead of dividing by zero.
std::array<float, 3> mean_rgb(const RasterRgbaF32& image, const PickWindow& w) {
  double sum[3] = {0, 0, 0};
  for (uint64_t y = w.y0; y < w.y1; ++y)
    for (uint64_t x = w.x0; x < w.x1; ++x) {
      const RgbaF32& p = image.pixel_at(x, y);
      sum[0] += p.r;
      sum[1] += p.g;
      sum[2] += p.b;
    }
  const double n = double((w.x1 - w.x0) * (w.y1 - w.y0));
  if (n <= 0) return {0, 0, 0};
  return {float(sum[0] / n), float(sum[1] / n), float(sum[2] / n)};
}

void scan_pick_point(feature::Context& cx, float x, float y) {
  // Taken out of the shared state before any check, so a click that is refused further down also
  // disarms the picker.
  std::optional<feature::ScanPick> pick = std::exchange(cx.state<feature::ScanPickState>().pick, std::nullopt);
  if (!pick) return;
  OpenDocument* tab = cx.ops().active_document();
  if (!tab || tab->id() != pick->doc_id) return;
  Session& s = tab->session;
  const Layer* layer = s.document.active_layer();
  // The ids were stored at arming; a different layer, or one whose conversion is gone, must not
  // receive a colour taken from the old frame.
  if (!layer || layer->id != pick->layer_id || !layer->scan) return;
  const Scan current = *layer->scan;

  // A raw layer's border pick measures from the held samples of its frame when they are of its settings now.
  SharedScanSamples samples;
  if (pick->kind == feature::ScanPickKind::Border && layer->raw && layer->raw->in_scan_mode()) {
    const RawLayer raw = *layer->raw;
    const ScanMeasureState& m = cx.state<ScanMeasureState>();
    if (const auto key = scanui::raw_scan_key(cx, raw); key && m.samples && m.key == key) samples = m.samples;
  }

  const auto window = pick_window(x, y, s.document.width, s.reduced.document.width, pick->image.width,
                                  pick->image.height);
  // A click outside the image changes nothing and pushes no history step.
  if (!window) return;
  const scan::Rgb colour = mean_rgb(pick->image, *window);
  Scan next;
  if (pick->kind == feature::ScanPickKind::Gray) {
    next = scan::gray_point(current, colour);
  } else {
    const scan::Rgb base = scan::base_at(colour, current.linear);
    // Without matching held samples the measurement falls back to the image captured at arming.
    // Both ways receive the picked base and the record's existing reads.
    next = samples ? scan::auto_measure(current, *samples, base, current.reads)
                   : scan::measure_frame(current, pick->image, base, current.reads);
  }
  if (cx.tools().begin_gesture_step())
    cx.commands().push_history(pick->kind == feature::ScanPickKind::Gray ? "scan.h.gray" : "scan.h.base");
  // The layer is looked up again for writing, after the history step has been pushed.
  if (Layer* l = s.document.active_layer()) l->scan = next;
  cx.ops().layer_edited();
}

void install_scan_pick(feature::Registry& r) {
  // The claim holds only while a pick is armed; at other times the click is left to other
  // handlers.
  r.add_claim(feature::pick_claim(
      "eyedropper", [](const feature::Context& cx) { return cx.state<feature::ScanPickState>().pick.has_value(); },
      scan_pick_point));
  // Escape disarms the pick only through the keyboard step, which then does nothing else with that press (the
  // crop frame keeps its size) and leaves the key to a text field or dialog that has the keyboard.
  r.add_shortcut({.read = [](const feature::Context& cx, ShortcutState& s) {
                    s.scan_pick_armed = cx.state<feature::ScanPickState>().pick.has_value();
                  },
                  .actions = {{ToolAction::DisarmScanPick,
                               [](feature::Context& cx) { cx.state<feature::ScanPickState>().pick.reset(); }}}});
}

}  // namespace scanui_panel
