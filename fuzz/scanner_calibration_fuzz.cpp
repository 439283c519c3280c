// Scanner calibrations as the settings file gives them. The bytes are read as a settings text, and again as the
// inside of its `scanners` list; whatever is read holds only entries a calibration could have made, whose
// factors are finite and within 0.7..1.4 for the conversion, and writes out as a text that reads back to the
// same list. A further calibrated frame keeps every entry valid.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/core_log.h"
#include "scan/calibrate.h"
#include "settings/settings.h"
#include "settings/settings_lists.h"

namespace {

void check_factors(const std::array<float, 3>& f) {
  for (float v : f)
    if (!std::isfinite(v) || v < 0.6999f || v > 1.4001f) std::abort();
}

void check(std::string_view text) {
  auto read = read_settings_text(text);
  if (!read) return;
  Settings& s = read.value();
  for (const ScannerCal& c : s.scanners) {
    if (!valid_scanner_calibration(c)) std::abort();
    check_factors(scanner_gains(s, c.device));
    if (const auto f = scan::device_factors(s.scanners, c.device)) check_factors(*f);
  }
  const SettingsText once = write_settings_text(s);
  auto again = read_settings_text(once.text);
  if (!again || again.value().scanners != s.scanners) std::abort();
  // One more frame of a valid calibration on each scanner, as the panel adds it.
  for (const ScannerCal& c : std::vector<ScannerCal>(s.scanners)) {
    scan::remember_factors(s.scanners, c.device, {1.2f, 1.0f, 1.0f / 1.2f});
    const auto f = scan::device_factors(s.scanners, c.device);
    if (!f) std::abort();
    check_factors(*f);
  }
  for (const ScannerCal& c : s.scanners)
    if (!valid_scanner_calibration(c)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Dropped entries are logged; the lines are not wanted on the fuzzer's output.
  static const bool quiet = set_core_log_sink([](std::string_view) {});
  (void)quiet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(bytes);
  check("(scanners:[" + std::string(bytes) + "])");
  return 0;
}
