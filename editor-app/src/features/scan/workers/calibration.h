#pragma once
// The scanner calibration of the active layer's frame, and the panel's Auto: both measure the frame again into
// the caller's working copy of the layer's settings.
#include <optional>
#include <string>

#include "adjust/scan.h"
#include "host/feature.h"
#include "settings/settings.h"

namespace scanui {

// The key the active layer's scanner is remembered under, for the working copy `scan`; none without an open
// document or an active layer.
std::optional<std::string> scanner_device(const feature::Context& cx, const Scan& scan);
// The remembered entry of that scanner (one with frames), if any.
std::optional<ScannerCal> scanner_calibration(const feature::Context& cx, const Scan& scan);
// Calibrates from the active layer's frame (or, with `calibrate` false, forgets the scanner), then measures the
// frame again into `scan`. True when `scan` changed. Without the frame's samples yet, nothing happens (the
// request waits for them) and the answer is false.
bool calibrate_scanner(feature::Context& cx, Scan& scan, bool calibrate);
// Measures the active layer's frame again into `scan` with the scanner's calibration; the base stays unless
// `measure_base`. Nothing happens until the samples are there (the request waits for them).
void auto_scan(feature::Context& cx, Scan& scan, bool measure_base);

}  // namespace scanui
