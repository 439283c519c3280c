#pragma once
// What the finish of a development applies besides the image, worked out once per development on the CPU: the
// look's colour rendering, the print's toning table, the colour controls and the whites and blacks; and the
// finish kernel's parameter list for a document space.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "adjust/film.h"
#include "color/space.h"
#include "develop/develop.h"

namespace finish {

inline constexpr int TONING_ROWS = 65;
inline constexpr size_t PRM_COUNT = 411;

struct Settings {
  bool rendering_on = false;
  Rendering rendering;
  bool toning_on = false;
  std::array<std::array<float, 3>, TONING_ROWS> toning{};  // added to Oklab a, b and L at lightness i / 64
  std::array<float, 18> palette{};                          // ProPhoto's Oklab RGB-to-LMS, then LMS-to-RGB
  float chroma = 1.0f, nature = 0.0f, vibrance = 0.0f;
  std::array<std::array<float, 3>, 8> bands{};  // hue shift (degrees), chroma factor, lightness factor
  bool bands_on = false;
};

// The whites' gain, the black point and the black's lift.
struct Ends {
  float gain = 1.0f, black = 0.0f, lift = 0.0f;
};
Ends ends_of(float whites, float blacks);

struct Setup {
  Settings settings;
  bool mono = false;
  std::optional<Ends> ends;  // present when whites or blacks is not 0
  float whites = 0.0f, blacks = 0.0f;
};

Setup finish_settings(const Develop& develop);

// The toning table of a black-and-white part; none when it tones nothing (no toner and no paper tone).
std::optional<std::array<std::array<float, 3>, TONING_ROWS>> toning_table(const Bw& bw);

// The gamut fit's knee scale for a fit limit above 1.
float fit_scale(float limit);

// The kernel's list: the setup, the document's space, whether the masks' plane is read, and the offset in the
// input where a part's window starts.
std::vector<float> finish_prm(const Setup& setup, Space space, bool masks, uint32_t part_x, uint32_t part_y);

}  // namespace finish
