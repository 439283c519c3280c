#pragma once
// The Zones tab: shadows, midtones and highlights each with a wheel, exposure and saturation, and the column
// that places the zones' borders with a diagram of their weights.
#include <cstdint>

struct Grade;

// The width of a zone column for the tab's width and the toolkit's item spacing, within 110..210.
float zone_column_width(float content_width, float spacing);
// Keeps the shadows' end at or below the highlights' start: the value that moved this frame stops at the other.
void repair_zone_ranges(float& low, float& high, bool low_changed, bool high_changed);

void grade_zones_tab(uint8_t lang, Grade& g);
