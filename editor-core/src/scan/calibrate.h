#pragma once
// Scanner calibration: how strongly a scanner reads each dye, measured on a frame of a known stock and kept per
// scanner as a running sum of logarithms.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adjust/scan.h"
#include "base/result.h"
#include "scan/sample.h"
#include "settings/settings.h"

namespace scan {

// The key a scanner is remembered under: the raw photo's camera (trimmed) when the frame is a raw layer, else
// ":linear" for a linear scan and the empty text otherwise.
std::string device_key(std::optional<std::string_view> raw_camera, bool linear);

// The factors remembered for the device: the geometric mean of its calibrated frames; none without an entry
// (an entry of no frames, or one that is not a valid calibration, counts as none).
std::optional<std::array<float, 3>> device_factors(std::span<const ScannerCal> scanners, std::string_view device);
// Adds one frame's factors to the device's entry (which starts again when it holds no frames or is not a valid
// calibration), or appends a new entry.
void remember_factors(std::vector<ScannerCal>& scanners, std::string_view device,
                      const std::array<float, 3>& factors);
// Removes every entry of the device; the others keep their order.
void forget_device(std::vector<ScannerCal>& scanners, std::string_view device);

// Why a frame cannot calibrate (all shown the same way to the user).
enum class CalRefusal : uint8_t { Stock, TooFewSamples, NarrowRange, OutOfRange };
// The frame's factors: `scan` is the working copy (its film and base are used), the samples its frame's.
Result<std::array<float, 3>, CalRefusal> calibration_factors(const Scan& scan, std::span<const ScanSample> samples);

}  // namespace scan
