#pragma once
// The Bayer and X-Trans passes behind the demosaic driver. Each pass is one parallel loop over rows that
// writes a fresh plane and reads only planes of earlier passes.
#include "demosaic.h"

namespace demosaic {

inline constexpr float EPS = 1e-5f;

Plane box_sum_3x3(const Plane& a, size_t w, size_t h);
Rgb border_rgb(const Plane& m, const CfaPattern& p, size_t w, size_t h, size_t x, size_t y);

// Where the Bayer path's last pass puts each pixel: RGB floats, or straight into LibRaw's image (channel 3
// set to 0).
struct BayerOut {
  Rgb* rgb = nullptr;
  uint16_t (*image)[4] = nullptr;
};
void demosaic_bayer(const Plane& m, size_t w, size_t h, const CfaPattern& p, BayerOut out);
std::vector<Rgb> demosaic_xtrans(const Plane& m, size_t w, size_t h, const CfaPattern& p);

// Round half away from zero and clamp to 0..65535; NaN gives 0.
uint16_t to_u16(float v);

}  // namespace demosaic
