#pragma once
// Small helpers of the frame code: opening a link, the two text styles of the settings window, the order of
// preset names, and the value texts of sliders and number fields.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>
#include <optional>
#include <string>
#include <string_view>

// Opens an https link with the desktop's handler and returns at once. Only "https://" links are handed over,
// as one argument, without a shell; any other link, or a start that fails, is logged
// "couldn't open {} in the browser: {}". `opener` is the program that is started.
void open_in_browser(std::string_view link, const char* opener = "xdg-open");

// A heading and an explanatory line of the settings window (interface thread).
void settings_section_title(std::string_view text);
void settings_section_hint(std::string_view text);

// Preset lists: names compared in Unicode lower case, byte by byte, a prefix first.
bool preset_name_less(std::string_view a, std::string_view b);
bool preset_name_differs(std::string_view preset, std::string_view name);

// Slider value texts.
std::string format_whole(float v);
std::string format_percent(float v);
std::string format_degrees(float v);
std::string format_signed_degrees(float v);
// Number fields: whole values without decimals, others with two; a decimal comma in Spanish (language 0).
std::string format_field_value(double v, uint8_t language);
std::optional<double> parse_field_value(std::string_view text);

// A point mapping that adds a fixed offset.
inline auto offset_point(std::pair<float, float> offset) {
  return [offset](float x, float y) { return std::pair<float, float>{x + offset.first, y + offset.second}; };
}

// The end of a development-file (sidecar) write: a failure is logged "development file of {}: {}". The form
// with a report also hands (document id, file path) to the interface thread, which tells the user.
void development_file_written(const std::optional<std::string>& error, const std::filesystem::path& photo);
void development_file_written(const std::optional<std::string>& error, const std::filesystem::path& photo,
                              uint64_t document_id,
                              const std::function<void(uint64_t, std::filesystem::path)>& report);
