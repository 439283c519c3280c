#pragma once
// The four mixer-brush presets: each sets wet, load and mix at once, nothing else.
#include <array>
#include <cstddef>

#include "settings/settings.h"

struct MixerPreset {
  float wet, load, mix;
};

// Dry, moist, wet, very wet, in the order of the presets menu.
inline constexpr std::array<MixerPreset, 4> MIXER_PRESETS{{
    {0.0f, 0.5f, 0.0f},
    {0.1f, 0.05f, 0.5f},  // moist runs out of paint soon: a small load
    {0.5f, 0.5f, 0.5f},
    {1.0f, 0.5f, 1.0f},
}};

// Writes the preset's three values; an index past the list changes nothing.
void apply_mixer_preset(Settings& s, size_t index);
