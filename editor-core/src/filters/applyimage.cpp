/*
 * Mixes one source pixel into one target pixel. The chosen channel gives a source colour and a
 * coverage, and opacity scales the coverage. Add and Subtract are worked out here, while the other
 * modes take their blended colour from the blend helpers. The result is composited by alpha, and
 * the target's own alpha can be put back last.
 */
#include "filters/applyimage.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "filters/blend.h"

namespace adjust {

namespace {
}  // namespace

void apply_image_pixel(std::array<float, 4>& out, const ApplyImageParams& p, const std::array<float, 4>& target,
                       const std::array<float, 4>& source) {
  const float ta = target[3];
  // A fully transparent target keeps its stored colour as well as its alpha.
  if (p.preserve && ta <= 0.0f) {
    out = target;
    return;
  }
  Vec3 c;
  float a;
  switch (p.channel) {
    case ApplyChannel::Red:
    case ApplyChannel::Green:
    case ApplyChannel::Blue: {
      float v = source[static_cast<int>(p.channel) - 1];
      c = {v, v, v};
      a = source[3];
      break;
    }
    case ApplyChannel::Alpha:
      c = {source[3], source[3], source[3]};
      a = 1.0f;
      break;
    case ApplyChannel::Rgb:
    default:
      c = {source[0], source[1], source[2]};
      a = source[3];
      break;
  }
  // Only the colour is inverted; the coverage a stays as picked.
  if (p.invert)
    for (float& v : c) v = 1.0f - v;
  const float v = a * p.opacity;
  const Vec3 t = {target[0], target[1], target[2]};
  if (v <= 0.0f) {
    out = target;
  } else if (p.blend == APPLY_ADD || p.blend == APPLY_SUBTRACT) {
    Vec3 R;
    // With t 0.6, c 0.8, scale 2 and offset 0, Add gives 1.4 / 2 = 0.7.
    for (int k = 0; k < 3; ++k)
      R[k] = clamp01((p.blend == APPLY_ADD ? t[k] + c[k] : t[k] - c[k]) / p.scale + p.offset);
    if (ta <= 0.0f) {
      out = {R[0], R[1], R[2], v};
    } else if (v >= 1.0f) {
      out = {R[0], R[1], R[2], 1.0f};
    } else {
      // R is weighted by the whole of v, not split by ta as in the general case below.
      const float A = ta * (1.0f - v) + v;
      for (int k = 0; k < 3; ++k) out[k] = clamp01(((1.0f - v) * ta * t[k] + v * R[k]) / A);
      out[3] = A;
    }
  } else if (ta <= 0.0f) {
    out = {c[0], c[1], c[2], v};
  } else if (p.blend == 0 && v >= 1.0f) {
    out = {c[0], c[1], c[2], 1.0f};
  } else {
    Vec3 B;
    switch (p.blend) {
      case 0: B = c; break;
      case 5: B = blend::lum(t) <= blend::lum(c) ? t : c; break;
      case 10: B = blend::lum(c) <= blend::lum(t) ? t : c; break;
      case 22: B = blend::set_lum(blend::set_sat(c, blend::sat(t)), blend::lum(t)); break;
      case 23: B = blend::set_lum(blend::set_sat(t, blend::sat(c)), blend::lum(t)); break;
      case 24: B = blend::set_lum(c, blend::lum(t)); break;
      case 25: B = blend::set_lum(t, blend::lum(c)); break;
      default:
        for (int k = 0; k < 3; ++k) B[k] = blend::channel(p.blend, t[k], c[k]);
        break;
    }
    // Both ta and v are above zero here, so A can divide. With both at 0.5, A is 0.75: 0.25 each
    // of c, B and t.
    const float A = ta * (1.0f - v) + v;
    for (int k = 0; k < 3; ++k) out[k] = clamp01((v * ((1.0f - ta) * c[k] + ta * B[k]) + (1.0f - v) * ta * t[k]) / A);
    out[3] = A;
  }
  if (p.preserve) out[3] = ta;
}

}  // namespace adjust
