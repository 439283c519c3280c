#pragma once
// The sensor: scene values become camera RGB, are mosaicked (RGGB) or kept as three planes, exposed, given photon
// and read noise, offset by the black level and quantised to the white level.
#include <cstdint>

#include "camera.h"

namespace synth {

struct Exposure {
  bool linear = false;      // three samples a pixel, else one through the RGGB pattern
  bool full_range = false;  // black subtracted and scaled to 0..65535, as a converter writes
  double iso = 400;
  int64_t seed = 1;
  int ev = 0;  // stops more light than the normal exposure (a bracket's frames): the signal scales by 2^ev
};

class Sensor {
 public:
  explicit Sensor(const Exposure& e);
  // Row y (interleaved scene RGB, `width` pixels) as little-endian 16-bit samples at `out`; returns how many of
  // them sit at the white level.
  uint64_t expose_row(const float* rgb, int width, int y, uint8_t* out) const;
  int black() const { return e_.full_range ? 0 : BLACK; }
  int white() const { return e_.full_range ? 65535 : WHITE; }

 private:
  uint16_t sample(double signal, uint64_t key) const;

  Exposure e_;
  CameraColour colour_;
  double gain_, read_noise_;
};

}  // namespace synth
