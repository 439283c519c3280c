#pragma once
// The gradient pop-up of the options bar: presets, a wide bar with draggable colour stops (below it) and
// opacity stops (above it) and their midpoints, then the selected stop's fields and the gradient's options. It
// edits the gradient settings in place; the live gradient on the canvas follows from them.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/feature.h"
#include "settings/settings.h"

enum class StopKind : uint8_t { Opacity = 0, Colour = 1, None = 2 };
struct StopRef {
  StopKind kind = StopKind::None;
  size_t index = 0;
  bool operator==(const StopRef&) const = default;
};

// The pop-up's state between frames (not saved).
struct GradientPanelState {
  StopRef selected;       // the stop the fields edit
  StopRef stop_drag;      // the stop being dragged
  StopRef midpoint_drag;  // the segment whose midpoint is being dragged
  bool bar_pressed = false;  // the primary button went down on the bar and is still down
  bool bar_dragged = false;  // ... and the pointer has moved past the toolkit's drag threshold since
  std::optional<size_t> pending_removal;  // a saved preset to remove after the presets are drawn
  std::string preset_name;
};

// The stop handle under a point: a colour stop on the row below the bar, else an opacity stop on the row above.
StopRef gradient_stop_hit(float colour_row_y, const std::vector<ColorStopValues>& colours,
                          const std::vector<AlphaStopValues>& alphas, ImVec2 bar_min, ImVec2 bar_max,
                          float opacity_row_y, float x, float y);

// Sorts the list by position (stable) and returns the index of the first stop at `moved`'s position, if any.
std::optional<size_t> sort_and_find(std::vector<ColorStopValues>& stops, const ColorStopValues& moved);
std::optional<size_t> sort_and_find(std::vector<AlphaStopValues>& stops, const AlphaStopValues& moved);

// Draws the pop-up's content at the cursor, at least 380 wide, and handles its clicks and drags.
void gradient_popup(feature::Context& cx, ImVec2 area);

// The sections of the pop-up, top to bottom (also drawn alone by tests).
void gradient_presets_section(feature::Context& cx);
void gradient_preset_save_row(feature::Context& cx);
void gradient_stop_fields(feature::Context& cx);
void gradient_dither_options(feature::Context& cx);
void gradient_mixing_row(feature::Context& cx);
// Apply and Cancel of a live gradient, for the options bar.
void gradient_apply_row(feature::Context& cx);
