#pragma once
// A photo's camera colour (the file's matrix calibrations, the built-in spectral calibration of a listed
// camera, the DNG profile tables, the shot's multipliers) and what is computed from it: temperature and tint of
// a white, the camera neutral of a white and back, and the transform from the decoded camera RGB to linear
// ProPhoto RGB for a requested white.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "color/space.h"
#include "develop/camspec.h"

// One DNG-style calibration.
struct MatrixCalibration {
  bool has_forward = false;
  color::Mat3 forward_matrix{};      // camera RGB to XYZ (D50), rows scaled to the D50 white
  uint64_t illuminant = 0;           // which of the file's two calibrations (0 or 1)
  float temperature = 0.0f;          // kelvin; 0 when the illuminant has no temperature
  color::Mat3 color_matrix{};        // XYZ to camera RGB, analog balance and camera calibration applied
  color::Mat3 camera_calibration = color::IDENTITY;
};

// A DNG ProfileHueSatMap or ProfileLookTable: value slowest, then hue, then saturation.
struct HueSatMap {
  std::vector<std::array<float, 3>> entries;  // hue shift (degrees), saturation scale, value scale
  uint64_t hues = 0, sats = 0, vals = 1;
  bool srgb = false;
};

// What the colour description reads of a raw file's metadata.
struct CameraColorInput {
  bool is_color = false;
  std::array<float, 3> as_shot_multipliers{};
  struct Dng {
    std::array<color::Mat3, 2> color_matrix{}, camera_calibration{}, forward_matrix{};
    std::array<uint16_t, 2> illuminant{};
    std::array<float, 3> analog_balance{1, 1, 1};
  };
  std::optional<Dng> dng;
  std::array<float, 3> daylight_multipliers{};
  color::Mat3 camera_to_srgb{};
  std::string maker, model;
  bool has_private_data = false;
};

struct CameraColor {
  std::vector<MatrixCalibration> calibrations;  // one or two, ascending temperature
  std::string maker, model;
  std::optional<HueSatMap> hue_sat_map1, hue_sat_map2, look_table;
  const camspec::Camera* camspec = nullptr;
  std::array<float, 3> multipliers{};  // the shot's multipliers over their largest

  static std::optional<CameraColor> from_metadata(const CameraColorInput& meta);

  // min(multipliers) / multipliers[i]: the camera's response to the shot's white.
  std::array<float, 3> as_shot_neutral() const;
  MatrixCalibration calibration_at(float x, float y) const;
};

// EXIF light-source code to kelvin (0 for codes without a temperature).
float light_source_temperature(uint32_t code);

namespace camcolor {

// gains, then lin, then (when root is not all zero) root over the roots of the channel products.
struct Transform {
  std::array<float, 3> gains{1, 1, 1};
  color::Mat3 lin{};
  color::Mat3 root{};
  std::array<float, 3> apply(const std::array<float, 3>& c) const;
  bool has_root() const;
};

// A requested white: as shot, or a chromaticity.
struct RequestedWhite {
  bool as_shot = true;
  float x = 0.0f, y = 0.0f;
  static RequestedWhite shot() { return {}; }
  static RequestedWhite xy(float x, float y) { return {false, x, y}; }
};

}  // namespace camcolor

struct WhiteCalibration {
  MatrixCalibration calibration;
  float x = 0.0f, y = 0.0f;
  std::array<float, 3> neutral{};
};

struct TemperatureTint {
  float temperature = 6504.0f;
  float tint = 0.0f;
};
struct Chromaticity {
  float x = 0.0f, y = 0.0f;
};

TemperatureTint temperature_tint_from_xy(float x, float y);
Chromaticity xy_from_temperature_tint(float temperature, float tint);
// The Planckian locus point (CIE 1960 u, v) at a temperature, rounded to f32.
std::array<float, 2> planck_uv(float temperature);
// Unit normal of the locus at a temperature (direction between T - 10 and T + 10, clamped to 1000..15000 K).
std::array<float, 2> planck_normal(float temperature);
Chromaticity white_xy_for_neutral(const CameraColor& cc, const std::array<float, 3>& neutral);
WhiteCalibration white_calibration(const CameraColor& cc, const camcolor::RequestedWhite& white);
camcolor::Transform develop_camera_transform(const CameraColor& cc, const camcolor::RequestedWhite& white);
color::Mat3 prophoto_from_xyz();
color::Mat3 prophoto_white_adaptation(Chromaticity target, Chromaticity source);

inline constexpr color::Mat3 BRADFORD = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f, 0.0367f,
                                         0.0389f, -0.0685f, 1.0296f};
inline constexpr color::Mat3 BRADFORD_INVERSE = {0.986993f, -0.147054f, 0.159963f, 0.432305f, 0.51836f,
                                                 0.049291f, -0.008529f, 0.040043f, 0.968487f};
inline constexpr color::Mat3 SRGB_TO_XYZ = {0.4124564f, 0.3575761f, 0.1804375f, 0.2126729f, 0.7151522f,
                                            0.072175f, 0.0193339f, 0.119192f, 0.9503041f};
