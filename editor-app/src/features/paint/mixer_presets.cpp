/*
 * Copies one row of the preset table into the mixer settings.
 */
#include "features/paint/mixer_presets.h"

void apply_mixer_preset(Settings& s, size_t index) {
  if (index >= MIXER_PRESETS.size()) return;
  const MixerPreset& p = MIXER_PRESETS[index];
  s.mixer_wet = p.wet;
  s.mixer_load = p.load;
  s.mixer_mix = p.mix;
}
