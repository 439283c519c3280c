#pragma once
// The built-in spectral calibrations of 47 camera models, 15 temperatures each, found by maker and model.
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace camspec {

struct Calibration {
  float temperature;                  // kelvin
  std::array<float, 9> lin;           // white-balanced camera RGB to XYZ (D50), rows first
  std::array<float, 9> root;          // the same for the square roots of the channel products
  std::array<float, 3> neutral;       // the camera's response to this white, largest 1
  std::array<float, 9> color_matrix;  // XYZ to camera RGB
};

struct Camera {
  const char* maker;
  const char* model;
  std::span<const char* const> aliases;
  std::span<const Calibration> calibrations;
};

extern const std::array<Camera, 47> CAMERAS;

// The entry of a camera: the model name first, then the aliases, each in table order; maker and model are
// compared after trimming white space, ASCII letters folded, nothing else.
const Camera* scan(std::string_view maker, std::string_view model);

// `lin`, `root` and `color_matrix` at a temperature, linear in mired between the bracketing calibrations.
struct Interpolated {
  std::array<float, 9> lin, root, color_matrix;
};
Interpolated interpolate(std::span<const Calibration> calibrations, float temperature);

}  // namespace camspec
