#pragma once
// The window of the filter and Apply Image dialog: title, target line, the 100 % view, the controls of the
// filter or of Apply Image, the Preview checkbox and the Apply and Cancel buttons. It only edits settings.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/filter/filter_session.h"

struct Defringe;

namespace filterui {

struct LoupeView {
  ImTextureID texture = nullptr;
  uint64_t width = 0, height = 0;  // image pixels
};

struct WindowInputs {
  uint8_t lang = 0;
  std::string layer_name;
  bool target_mask = false;
  bool has_selection = false;
  std::array<float, 4> canvas{};  // x0, y0, x1, y1 of the canvas area
  float pixels_per_point = 1.0f;
  std::vector<std::pair<uint64_t, std::string>> documents;                        // open documents, tab order
  std::function<std::vector<std::pair<uint64_t, std::string>>(uint64_t)> layers_of;  // pixel layers, top first
  std::optional<LoupeView> loupe;
  // Draws the colour-fringe controls over the settings (Remove Color Fringes); empty: none drawn.
  std::function<void(Defringe&)> fringe_controls;
};

// Draws the window; the 100 % view's drag comes back as a move of its centre in image pixels.
Verdict draw_filter_window(const WindowInputs& in, FilterOp& op, bool& preview, float& move_x, float& move_y);

// A slider over lengths spanning orders of magnitude: its position is ln(v / min) / ln(max / min); values
// below 10 px move in tenths, larger ones in whole pixels. True when the value changed.
bool log_slider(uint8_t lang, std::string_view label_key, float& value, float min, float max,
                std::string_view tip_key);
// The position of a typed length (pixels) on a log slider, the length cut to the range; none for text that is
// not a finite number.
std::optional<float> log_slider_position(std::string_view text, float min, float max);
// The value at a log slider's position, rounded as the slider stores it.
float log_slider_value(float t, float min, float max);
// "0.1 px" below 10, "25 px" from 10.
std::string log_slider_format(float x);
// Two decimals with a comma for the point.
std::string format_two_decimals_comma(float value);

}  // namespace filterui
