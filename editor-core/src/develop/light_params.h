#pragma once
// What the light step of a development hands its kernel: the parameter list, the profile's tables and the
// masks' white-balance grid, worked out on the CPU from the settings, the shot and the camera colour; and the key
// of everything the step's output depends on.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "develop/camcolor.h"
#include "develop/develop.h"
#include "develop/rawlayer.h"

namespace light {

inline constexpr size_t PRM_COUNT = 55;
inline constexpr int GRID_STEPS = 9;
inline constexpr float GRID_REACH = 100.0f;
inline constexpr float STOPS_FLOOR = 1.52587890625e-05f;  // 2^-16
inline constexpr float LOG2_MIDDLE_GRAY = -3.6082323f;    // log2(0.082)

// A frame inside the whole photo: its own size, the photo's, and its first pixel in the photo.
struct Frame {
  uint64_t width = 0, height = 0;
  uint64_t full_width = 0, full_height = 0;
  uint64_t x0 = 0, y0 = 0;
  static Frame whole(uint64_t w, uint64_t h) { return {w, h, w, h, 0, 0}; }
};

struct Params {
  std::vector<float> prm;   // PRM_COUNT floats
  std::vector<float> maps;  // the hue/sat map's entries, then the look table's (three floats each)
  std::vector<float> grid;  // 81 matrices of the masks' white balance when the local plane is given, else empty
  bool hue_sat = false;
  bool look = false;
  std::string key_text;
};

// The camera colour's tables and clipping levels as the step reads them.
struct Camera {
  const CameraColor* color = nullptr;   // none: a photo without a camera profile
  std::array<float, 3> clip{1, 1, 1};   // where each decoded channel clips
};

// A table is used only when its divisions describe its entries: at least 2 saturation divisions, a hue
// division, and hues x sats x max(vals, 1) entries.
bool table_usable(const HueSatMap& table);

Params light_params(const ShotInfo& shot, const Develop& develop, const Camera& camera, const Frame& frame,
                    bool want_stops, bool local_given, bool area_given);

// The step's key: the source's key chained with everything the parameters were made of.
uint64_t light_key(uint64_t source_key, const Params& params);

}  // namespace light
