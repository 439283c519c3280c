#pragma once
// The rules by which the program changes the settings' lists: recent files, scanner calibrations, gradient
// presets and the remembered brush of each brush-type tool.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

// Puts the file at the front of `recent`: its canonical absolute path when the system can resolve it (links
// followed), else the path as given; equal paths removed; at most 10 entries. A file whose folder is the
// recovery folder is never added.
void remember_recent_file(Settings& s, const std::filesystem::path& file,
                          const std::optional<std::filesystem::path>& recovery_folder);

// One calibrated frame of a scanner: accepted only when all three gains are finite and within 0.7..1.4; then
// their natural logarithms are added to the device's entry (appended with 1 frame when new). False when refused.
bool calibrate_scanner(Settings& s, std::string_view device, const std::array<float, 3>& gains);
// Removes the device's entry, if any.
void forget_scanner(Settings& s, std::string_view device);
// The correction for a device: e^(log_sum / frames) per channel; 1 without an entry, with 0 frames or with
// an entry that is not a valid calibration.
std::array<float, 3> scanner_gains(const Settings& s, std::string_view device);
// Whether an entry could have come from calibrating: finite sums and, with frames, factors e^(log_sum / frames)
// within 0.7..1.4, as every accepted frame's are. An entry of 0 frames counts as no calibration and is valid
// when its sums are finite.
bool valid_scanner_calibration(const ScannerCal& c);
// Drops the entries that are not valid calibrations (a hand-edited or damaged settings file); returns the
// devices of the dropped entries, in list order.
std::vector<std::string> drop_invalid_scanner_calibrations(std::vector<ScannerCal>& scanners);

// Appends a preset with the typed name trimmed of surrounding white space and copies of the stops.
void add_gradient_preset(GradientSettings& g, std::string_view typed_name, const std::vector<ColorStopValues>& colors,
                         const std::vector<AlphaStopValues>& alphas);
// Removes the preset at `index`; an index past the end changes nothing.
void delete_gradient_preset(GradientSettings& g, size_t index);

// The value names of the ten brush-type tools ("QuickSelect", ... "Clone").
bool is_brush_tool(std::string_view tool_name);
// The active tool changes: the values of the tool being left are kept under its name, and a brush-type tool
// taken up gets its own kept values, or the default brush the first time.
void remember_tool_brush(Settings& s, std::string_view new_tool);
