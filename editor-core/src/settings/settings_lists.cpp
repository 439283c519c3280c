/*
 * Changes the lists held in the settings and answers questions about them, working on the
 * structures passed in and keeping no state of its own. Scanner calibration is a running geometric
 * mean: an accepted frame adds logarithms to a sum, and reading the gains divides by the frame
 * count and takes the exponential. One validity test guards that data when it is added to, read
 * and purged, so the three agree on what is usable. The active brush is exchanged with a per-tool
 * list when the tool changes.
 */
#include "settings/settings_lists.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/settings_text.h"

namespace fs = std::filesystem;

void remember_recent_file(Settings& s, const fs::path& file, const std::optional<fs::path>& recovery_folder) {
  if (recovery_folder && file.has_parent_path() && file.parent_path() == *recovery_folder) return;
  std::error_code ec;
  fs::path p = fs::canonical(file, ec);
  // A file that cannot be resolved, such as one already deleted, is still listed, under the path
  // as given.
  if (ec) p = file;
  // Erasing before inserting moves a file already listed to the front instead of listing it twice.
  std::erase_if(s.recent, [&](const std::string& r) { return fs::path(r) == p; });
  s.recent.insert(s.recent.begin(), p.native());
  if (s.recent.size() > RECENT_LIMIT) s.recent.resize(RECENT_LIMIT);
}

bool calibrate_scanner(Settings& s, std::string_view device, const std::array<float, 3>& gains) {
  for (float g : gains)
    if (!std::isfinite(g) || g < 0.7f || g > 1.4f) return false;
  auto it = std::find_if(s.scanners.begin(), s.scanners.end(), [&](const ScannerCal& c) { return c.device == device; });
  if (it == s.scanners.end()) {
    s.scanners.push_back(ScannerCal{std::string(device), {0, 0, 0}, 0});
    it = s.scanners.end() - 1;
  }
  // An entry of no frames, or one that is no valid calibration, starts again: what it holds is no frame's.
  if (it->frames == 0 || !valid_scanner_calibration(*it)) *it = ScannerCal{it->device, {0, 0, 0}, 0};
  // A count at its largest would wrap to no frames; one frame more would not move the mean anyway.
  if (it->frames == UINT32_MAX) return true;
  // Gains of 1.2 and then 0.8 sum to ln 0.96 = -0.041 over 2 frames, which reads back as e^-0.0204
  // = 0.98.
  for (int c = 0; c < 3; ++c) it->log_sum[c] += std::log(gains[c]);
  ++it->frames;
  return true;
}

void forget_scanner(Settings& s, std::string_view device) {
  std::erase_if(s.scanners, [&](const ScannerCal& c) { return c.device == device; });
}

std::array<float, 3> scanner_gains(const Settings& s, std::string_view device) {
  for (const ScannerCal& c : s.scanners)
    if (c.device == device && c.frames > 0 && valid_scanner_calibration(c))
      return {std::exp(c.log_sum[0] / static_cast<float>(c.frames)), std::exp(c.log_sum[1] / static_cast<float>(c.frames)),
              std::exp(c.log_sum[2] / static_cast<float>(c.frames))};
  return {1.0f, 1.0f, 1.0f};
}

bool valid_scanner_calibration(const ScannerCal& c) {
  for (float v : c.log_sum)
    if (!std::isfinite(v)) return false;
  if (c.frames == 0) return true;
  // The mean logarithm of accepted frames lies within ln 0.7 .. ln 1.4; the margins cover the rounding of sums
  // kept in single precision over many frames.
  constexpr double LO = -0.35667494393873245 - 1e-4, HI = 0.3364722366212129 + 1e-4;
  for (float v : c.log_sum) {
    const double mean = double(v) / double(c.frames);
    if (!(mean >= LO && mean <= HI)) return false;
  }
  return true;
}

std::vector<std::string> drop_invalid_scanner_calibrations(std::vector<ScannerCal>& scanners) {
  std::vector<std::string> dropped;
  std::erase_if(scanners, [&](const ScannerCal& c) {
    if (valid_scanner_calibration(c)) return false;
    dropped.push_back(c.device);
    return true;
  });
  return dropped;
}

void add_gradient_preset(GradientSettings& g, std::string_view typed_name, const std::vector<ColorStopValues>& colors,
                         const std::vector<AlphaStopValues>& alphas) {
  g.presets.push_back(GradientPreset{std::string(settings_text::trim(typed_name)), colors, alphas});
}

void delete_gradient_preset(GradientSettings& g, size_t index) {
  if (index < g.presets.size()) g.presets.erase(g.presets.begin() + static_cast<std::ptrdiff_t>(index));
}

bool is_brush_tool(std::string_view t) {
  static constexpr std::string_view NAMES[] = {"QuickSelect", "MagicWand", "Brush", "Mixer", "Eraser",
                                               "Dodge",       "Burn",      "Heal",  "Remove", "Clone"};
  return std::find(std::begin(NAMES), std::end(NAMES), t) != std::end(NAMES);
}

void remember_tool_brush(Settings& s, std::string_view new_tool) {
  // Taking up a tool without a brush leaves both the brush and its tool name alone, so returning
  // to the same brush tool finds its values still in place.
  if (!is_brush_tool(new_tool) || new_tool == s.brush_tool) return;
  auto find = [&](std::string_view name) {
    return std::find_if(s.brushes.begin(), s.brushes.end(), [&](const auto& e) { return e.first == name; });
  };
  if (auto it = find(s.brush_tool); it != s.brushes.end()) it->second = s.brush;
  else s.brushes.emplace_back(s.brush_tool, s.brush);
  // Searched only after the store above, because emplace_back may move the list's elements and
  // leave an earlier iterator dangling.
  auto next = find(new_tool);
  s.brush = next != s.brushes.end() ? next->second : DEFAULT_BRUSH;
  s.brush_tool = std::string(new_tool);
}
