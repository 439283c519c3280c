#pragma once
// The decode-time measurements kept with a decoded photo.
#include <array>

// Lateral chromatic aberration: red and blue scale against green, c0 + c1 r2 + c2 r2^2 of the relative radius.
struct CaFit {
  std::array<float, 3> red{1, 0, 0};
  std::array<float, 3> blue{1, 0, 0};
  // Exactly (1, 0, 0) for both (-0 counts as 0, a NaN never).
  bool is_identity() const {
    return red[0] == 1.0f && red[1] == 0.0f && red[2] == 0.0f && blue[0] == 1.0f && blue[1] == 0.0f &&
           blue[2] == 0.0f;
  }
};

// Capture blur (Gaussian sigma at the centre and the corners) and the noise the sharpening must respect.
struct Blur {
  float center = 0.9f;
  float edge = 0.9f;
  float noise = 0.004f;
  bool measured = false;
};

// Sensor noise: deviation at mid gray, read-noise floor, and the ratios on copies reduced 2, 4 and 8 times.
struct Noise {
  float gray = 0.004f;
  float floor = 0.0f;
  std::array<float, 3> coarse{0.8f, 0.5f, 0.3f};
};
