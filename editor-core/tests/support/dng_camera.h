#pragma once
// A colour camera described by two DNG colour matrices (daylight and tungsten) with identity calibrations, its
// as-shot white equal to daylight: the profile the light step's tests develop with.
#include "develop/light_params.h"

namespace test_camera {

constexpr color::Mat3 CM_D65 = {0.4716f, 0.0603f, -0.0830f, -0.7798f, 1.5474f, 0.2480f, -0.1496f, 0.1937f, 0.6651f};
constexpr color::Mat3 CM_A = {0.5309f, -0.0152f, -0.0567f, -0.6823f, 1.4480f, 0.2620f, -0.1147f, 0.2206f, 0.5932f};

inline CameraColor two_matrix_camera() {
  CameraColorInput in;
  in.is_color = true;
  in.as_shot_multipliers = {2.0f, 1.0f, 1.5f};
  in.daylight_multipliers = {2.0f, 1.0f, 1.5f};
  CameraColorInput::Dng d;
  d.color_matrix = {CM_D65, CM_A};
  d.camera_calibration = {color::IDENTITY, color::IDENTITY};
  d.illuminant = {21, 17};
  in.dng = d;
  in.maker = "Maker";
  in.model = "Model";
  return *CameraColor::from_metadata(in);
}

}  // namespace test_camera
