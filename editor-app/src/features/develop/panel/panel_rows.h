#pragma once
// The small rows the raw development panel places between its sliders: the title row with the header buttons,
// the photo's information line, the process notice, the image-layer button, the treatment, the haze row, the
// camera profile and the mixer mode. Each edits the panel's working copy or reports a click.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "develop/develop.h"
#include "develop/rawlayer.h"

namespace feature {
class Context;
}

namespace rawui {

// What the header's buttons asked for in a frame.
struct HeaderRequests {
  bool copy = false, paste = false;
};

// The panel's heading: the development icon and the title, the icon's place taken by a spinner while `busy`;
// the row is as high either way.
void raw_heading(std::string_view title, bool busy);
// The title row: the heading (a spinner while development work runs) and, when they fit, the header buttons
// (Reset, presets, paste, copy); true when they did not fit and are to be placed under the title.
bool raw_panel_title_row(feature::Context& cx, Develop& work, bool missing, HeaderRequests& asked);
// The header buttons in a row of their own, disabled while the raw file is missing.
void header_buttons_scope(feature::Context& cx, Develop& work, bool missing, HeaderRequests& asked);

// The camera, the lens and the exposure of the shot, one a line.
std::string shot_info_text(const ShotInfo& shot);

// The old-process notice; true when its Update button was clicked.
bool process_notice_row(uint8_t lang, const Develop& work);
// "Convert RAW to image"; true when clicked.
bool image_layer_button(uint8_t lang, bool pending);

// Colour or black and white: the change asked for applied to the settings.
void set_treatment(Develop& d, bool black_and_white);
// The treatment row; answers whether the settings are (now) black and white.
bool treatment_selector(uint8_t lang, Develop& work);

// The automatic white found for the layer's photo matches the settings (never for "as shot").
bool is_auto_white_balance(std::optional<std::pair<float, float>> auto_white, float shot_tint, const Develop& d);
// The key of the white-balance entry the settings show.
std::string_view white_balance_label(const Develop& d, bool is_auto);

// The haze caption with the view toggle, which flips `haze_view`.
void haze_row(uint8_t lang, bool& haze_view);
// The camera profile choice (Monochrome is not offered).
void look_combo(uint8_t lang, Develop& work, float width);
// The three mixer modes (0 hue, 1 saturation, 2 lightness), kept in the toolkit's memory.
int mixer_mode();
void mixer_mode_buttons(uint8_t lang, int& mode);

}  // namespace rawui
