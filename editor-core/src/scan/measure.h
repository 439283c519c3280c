#pragma once
// Automatic measurement of a film frame: film base, gray balance, exposure and tonal extent; and the two
// pickers' readings of one pixel.
#include <array>
#include <optional>
#include <span>

#include "adjust/scan.h"
#include "raster/raster.h"
#include "scan/sample.h"

namespace scan {

using Rgb = std::array<float, 3>;

// The scan with base (unless overridden), reads (when the calibration is valid), gain, offset, anchor, dark
// and bright measured from the samples; every other field is kept.
Scan auto_measure(const Scan& scan, std::span<const ScanSample> samples, std::optional<Rgb> base_override,
                  std::optional<Rgb> calibration);
// The same on the samples of a whole frame.
Scan measure_frame(const Scan& scan, const RasterRgbaF32& image, std::optional<Rgb> base_override,
                   std::optional<Rgb> calibration);
// Neutralises the conversion at one stored pixel (black-and-white films are returned unchanged).
Scan gray_point(const Scan& scan, const Rgb& pixel);
// The film-base densities one stored pixel reads as.
Rgb base_at(const Rgb& pixel, bool linear);

}  // namespace scan
