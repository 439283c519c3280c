#pragma once
// "Convert scanned film": gives the active layer a film conversion measured from its frame, asking for the
// medium when the frame does not tell.
#include <cstdint>

#include "host/feature.h"
#include "scan/sample.h"

struct Scan;
enum class ScanMedium : uint8_t;

namespace scan_convert {

// The record a new conversion of the medium starts from, before the measurement completes it.
Scan start_record(ScanMedium medium);
// The UI text key naming the medium of the stock the conversion uses.
const char* medium_key(const Scan& scan);

// The command: its refusals, then the measurement and the medium, or the question.
void convert_scan(feature::Context& cx);
// Creates the conversion of the medium on the active layer from the frame's samples, as one undo step.
void apply_scan_conversion(feature::Context& cx, const SharedScanSamples& samples, ScanMedium medium);

void install_scan_convert(feature::Registry& registry);

}  // namespace scan_convert
