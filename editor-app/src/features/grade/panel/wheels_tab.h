#pragma once
// The Wheels tab: lift, gamma, gain and offset, each a colour wheel with its readout and master slider, and the
// column of global sliders.
#include <cstdint>
#include <string_view>

struct Grade;
struct Wheel;

// The width of one wheel cell for the tab's content width and the toolkit's item spacing: a quarter of what
// the four cells share, within 100..190.
float wheel_cell_width(float content_width, float spacing);

// A cell's or zone's title row: the title (semibold, light) with its tooltip and, when `reset_shown`, the small
// reset glyph after it. True when the glyph was clicked.
bool grade_title_row(std::string_view title, std::string_view tip, bool reset_shown, float width);

void grade_wheel_cell(uint8_t lang, const char* id, std::string_view title_key, std::string_view tip_key, Wheel& wheel,
                      float width);
void grade_wheels_tab(uint8_t lang, Grade& g);
