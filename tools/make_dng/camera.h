#pragma once
// The synthetic camera: its DNG colour model, levels, exposure and sensor noise. The files written and the tests
// that read them share these numbers.
#include <array>
#include <cmath>

namespace synth {

// XYZ -> camera under D65 (a typical full-frame camera's published colour matrix, times 10000).
constexpr std::array<int, 9> COLOR_MATRIX_1_E4 = {4716, 603, -830, -7798, 15474, 2480, -1496, 1937, 6651};

constexpr int BLACK = 512;        // black level (DN)
constexpr int WHITE = 16383;      // white level: 14 bits in 16-bit samples
constexpr double EXPOSURE = 0.50;  // green of a 100 % white reflector, as a fraction of WHITE - BLACK

struct CameraColour {
  std::array<double, 3> neutral;     // camera response to the D65 white, green 1 (AsShotNeutral)
  std::array<float, 9> rgb_to_cam;   // linear Rec.709 scene RGB -> camera RGB, white (1,1,1) -> neutral
};

inline CameraColour camera_colour() {
  // Linear Rec.709 (D65) -> XYZ.
  constexpr double srgb_to_xyz[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                     0.0721750, 0.0193339, 0.1191920, 0.9503041};
  double m[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += COLOR_MATRIX_1_E4[r * 3 + k] / 10000.0 * srgb_to_xyz[k * 3 + c];
      m[r * 3 + c] = s;
    }
  std::array<double, 3> white{};
  for (int r = 0; r < 3; ++r) white[r] = m[r * 3] + m[r * 3 + 1] + m[r * 3 + 2];
  CameraColour out{};
  for (int r = 0; r < 3; ++r) out.neutral[r] = white[r] / white[1];
  for (int i = 0; i < 9; ++i) out.rgb_to_cam[i] = static_cast<float>(m[i] / white[1]);
  return out;
}

// Electrons per DN: about 51 000 electrons of full well at ISO 100.
inline double sensor_gain(double iso) { return 3.2 * 100.0 / iso; }

// Read noise in DN: 3 electrons before the amplifier and 1.2 DN from the converter.
inline double read_noise_dn(double iso) { return std::hypot(3.0 / sensor_gain(iso), 1.2); }

}  // namespace synth
