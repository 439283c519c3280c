#pragma once
// The state of one Mixer brush stroke: the paint the brush carries (side x side cells), two scratch buffers,
// the loaded colour and the mixer settings. Made when a stroke starts; the stroke painter changes it per dab.
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/tile.h"

struct MixerColour {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};

struct MixerSettings {
  float wet = 0.0f, load = 0.0f, mix = 0.0f;
};

// The tool's size slider ends here; a larger size from a hand-edited settings file is held to it.
inline constexpr float MIXER_MAX_SIZE = 2500.0f;

struct BrushStroke {
  std::vector<RgbaF32> pickup;     // side x side cells, straight colour and alpha; zero at creation
  std::vector<RgbaF32> scratch_a;  // empty until the painter first needs it, then side x side
  std::vector<RgbaF32> scratch_b;
  std::optional<MixerColour> loaded;  // absent for a clean brush
  uint64_t side = 2;
  float half = 1.0f;  // floor(side / 2)
  float wet = 0.0f, load = 0.0f, mix = 0.0f;
  float amount = 1.0f;   // paint left in the reservoir
  bool started = false;  // the first dab fills the pickup from the picture

  // side = ceil(size) + 2 with the size held to 0..2500 (NaN counts as 0).
  static BrushStroke make(float size, MixerSettings settings, std::optional<MixerColour> loaded);
};
