#pragma once
// The shot information of a decoded photo and its key=value text (stored with raw layers, hashed into keys).
#include <array>
#include <string>
#include <string_view>

#include "develop/camcolor.h"
#include "develop/rawlayer.h"

// What the shot information reads of a raw file's metadata.
struct ShotInput {
  CameraColorInput colour;  // also gives maker and model
  std::string lens;
  float iso = 0, shutter = 0, aperture = 0, focal = 0, baseline_ev = 0;
  bool mono = false;
  std::array<float, 3> camera_multipliers{};
};

// The camera's display name: the model alone when it begins with the maker (ignoring case), else both.
std::string shot_camera_name(std::string_view maker, std::string_view model);
ShotInfo shot_white_balance(const ShotInput& in);
// Line feed, carriage return and "=" become spaces.
std::string escape_meta_value(std::string_view text);
std::string format_shot_info(const ShotInfo& info);
