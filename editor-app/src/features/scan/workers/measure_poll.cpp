#include "features/scan/workers/measure_poll.h"

#include <string>
#include <vector>

#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "features/scan/workers/calibration.h"
#include "features/scan/workers/measure.h"
#include "shell/logfile.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

namespace scanui {

namespace {

// An Auto or a calibration on a copy of the active layer's settings, kept as one undoable edit when it changed
// something.
void adjust_active(feature::Context& cx, const ScanRequest& r) {
  OpenDocument* d = cx.ops().active_document();
  if (!d) return;
  Layer* layer = d->session.document.active_layer();
  if (!layer || !layer->scan) return;
  Scan copy = *layer->scan;
  std::string_view label = "scan.h.adjust";
  bool changed;
  if (r.purpose == ScanPurpose::Auto) {
    auto_scan(cx, copy, r.argument != 0);
    changed = !(copy == *layer->scan);
  } else {
    changed = calibrate_scanner(cx, copy, r.argument != 0) && !(copy == *layer->scan);
    label = "scan.h.cal";
  }
  if (!changed) return;
  if (cx.tools().begin_gesture_step()) cx.commands().push_history(label);
  // The history step may have replaced the document's storage: look the layer up again.
  d = cx.ops().active_document();
  if (!d || !(layer = d->session.document.active_layer())) return;
  layer->scan = copy;
  d->session.sync_reduced();
  cx.ops().document_view_changed();
}

void run_requests(feature::Context& cx, const std::vector<ScanRequest>& requests) {
  const ScanConversionSteps& steps = cx.state<ScanConversionSteps>();
  for (const ScanRequest& r : requests) {
    switch (r.purpose) {
      case ScanPurpose::Convert:
        if (steps.convert) steps.convert(cx);
        break;
      case ScanPurpose::ConvertAs: {
        ScanMeasureAnswer a = measure_scan(cx, ScanPurpose::ConvertAs, r.argument);
        if (a.kind == ScanMeasureAnswer::Kind::Ready && steps.apply) steps.apply(cx, a.samples, r.argument);
        break;
      }
      case ScanPurpose::Auto:
      case ScanPurpose::Calibrate: adjust_active(cx, r); break;
    }
  }
}

}  // namespace

void poll_scan_measure(feature::Context& cx) {
  ScanMeasureState& st = cx.state<ScanMeasureState>();
  // Upkeep: a pixel layer's samples go once its pixels, mode, space or the active layer changed.
  if (st.frame && !st.receiver) {
    const std::optional<ScanMeasureKey> now = scan_measure_key(cx);
    if (!now || !st.key || !(*now == *st.key)) st = ScanMeasureState{};
  }
  if (!st.receiver) return;
  std::optional<ScanMeasureMessage> message = st.receiver->try_recv();
  if (!message) {
    if (!st.receiver->closed()) return;
    // The worker ended without an answer (or never started).
    message.emplace(fail(gpu::GpuDevelopError::Failed));
  }
  st.receiver.reset();
  std::vector<ScanRequest> requests = std::exchange(st.requests, {});
  if (!*message) {
    st.key.reset();
    logfile::log("GPU: a film scan couldn't be developed for measuring (" +
                 std::string(gpu::to_string(message->error())) + ")");
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "raw.gpu.failed")), true);
    return;
  }
  st.samples = std::move(**message);
  const std::optional<ScanMeasureKey> now = scan_measure_key(cx);
  // Requests made for another layer, or while a dialog holds the user, are dropped; the user asks again.
  if (!now || !st.key || !(*now == *st.key) || !cx.background().is_free()) return;
  run_requests(cx, requests);
}

}  // namespace scanui
