#pragma once
// The Harmony tab: a wheel whose outer ring shows the hues as they are and whose inner ring shows where the
// scheme takes them, with palette dots to turn, and the scheme, key and strength controls.
#include <cstdint>
#include <optional>

#include "adjust/grade.h"

// The offset of the palette dot nearest by angle to `angle` (the key's 0 for a single hue; the earlier on a
// tie).
float harmony_grab_offset(Harmony h, float key, float angle);
// The key hue that puts the grabbed dot at the pointer's angle.
float harmony_key_for(float angle, float grab_offset);

void grade_harmony_tab(uint8_t lang, Grade& g);
