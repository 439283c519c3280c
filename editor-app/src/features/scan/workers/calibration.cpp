/*
 * Measures a frame again with per-scanner channel factors kept in the settings. The device key
 * comes from the active layer, `measure_scan` supplies the samples, and `auto_measure` writes its
 * result into the caller's `Scan`. Both entry points leave that copy alone unless samples are
 * ready, so a pending measurement changes nothing here.
 */
#include "features/scan/workers/calibration.h"

#include "host/open_document.h"
#include "kit/i18n.h"
#include "scan/calibrate.h"
#include "scan/measure.h"
#include "features/scan/workers/measure.h"
#include "settings/settings.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace scanui {

namespace {

// Falls back to 1, 1, 1 when there is no device or nothing is remembered for it, which leaves the
// channels unscaled.
std::array<float, 3> factors_of(const feature::Context& cx, const std::optional<std::string>& device) {
  if (!device) return {1, 1, 1};
  return scan::device_factors(cx.settings().scanners, *device).value_or(std::array<float, 3>{1, 1, 1});
}

// Measures the frame again into `scan` with the device's calibration and the current base; true when anything
// changed.
bool remeasure(const feature::Context& cx, Scan& scan, const std::optional<std::string>& device,
               const std::vector<ScanSample>& samples) {
  const std::array<float, 3> f = factors_of(cx, device);
  Scan start = scan;
  // The factors go into a copy, so the final comparison with the untouched `scan` also notices a
  // change in `reads` alone.
  start.reads = f;
  Scan out = scan::auto_measure(start, samples, scan.base, f);
  const bool changed = !(out == scan);
  scan = out;
  return changed;
}

}  // namespace

std::optional<std::string> scanner_device(const feature::Context& cx, const Scan& scan) {
  const OpenDocument* d = cx.ops().active_document();
  if (!d) return std::nullopt;
  const Layer* l = d->session.document.active_layer();
  if (!l) return std::nullopt;
  if (l->raw) return scan::device_key(std::string_view(l->raw->shot.camera), scan.linear);
  return scan::device_key(std::nullopt, scan.linear);
}

std::optional<ScannerCal> scanner_calibration(const feature::Context& cx, const Scan& scan) {
  const std::optional<std::string> device = scanner_device(cx, scan);
  if (!device) return std::nullopt;
  for (const ScannerCal& c : cx.settings().scanners)
    if (c.device == *device && c.frames != 0) return c;
  return std::nullopt;
}

bool calibrate_scanner(feature::Context& cx, Scan& scan, bool calibrate) {
  const std::optional<std::string> device = scanner_device(cx, scan);
  if (!device) return false;
  // The argument keeps calibrating (1) and forgetting (0) apart as two requests while the samples
  // are pending.
  const ScanMeasureAnswer a = measure_scan(cx, ScanPurpose::Calibrate, calibrate ? 1 : 0);
  if (a.kind != ScanMeasureAnswer::Kind::Ready || !a.samples) return false;
  std::vector<ScannerCal>& scanners = cx.settings().scanners;
  if (calibrate) {
    Result<std::array<float, 3>, scan::CalRefusal> f = scan::calibration_factors(scan, *a.samples);
    // A refusal returns before the remembered list or `scan` is touched.
    if (!f) {
      cx.main_window().toast(std::string(i18n::tr(cx.lang(), "scan.cal.failed")), true);
      return false;
    }
    scan::remember_factors(scanners, *device, *f);
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "scan.cal.done")), false);
  } else {
    scan::forget_device(scanners, *device);
  }
  // Must follow the update of the list, because the factors are looked up there again.
  return remeasure(cx, scan, device, *a.samples);
}

void auto_scan(feature::Context& cx, Scan& scan, bool measure_base) {
  const ScanMeasureAnswer a = measure_scan(cx, ScanPurpose::Auto, measure_base ? 1 : 0);
  if (a.kind != ScanMeasureAnswer::Kind::Ready || !a.samples) return;
  const std::array<float, 3> f = factors_of(cx, scanner_device(cx, scan));
  // Without a base given, `auto_measure` finds one itself; otherwise the current base is handed
  // in.
  scan = scan::auto_measure(scan, *a.samples, measure_base ? std::nullopt : std::optional(scan.base), f);
}

}  // namespace scanui
