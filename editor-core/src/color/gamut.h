#pragma once
// Oklab, the fit of colours into a smaller gamut, and pixel conversion between the spaces.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "color/space.h"

struct Rgba16;
struct RgbaF32;

namespace color {

// The real cube root of any sign, rounded once to f32 (Oklab's cube roots).
float cube_root(float v);

struct OklabSpace {
  Mat3 rgb_to_lms{};
  Mat3 lms_to_rgb{};
};
const OklabSpace& oklab_space_data(Space s);

Vec3 oklab_from_linear(const OklabSpace& o, const Vec3& c);
Vec3 oklab_to_linear(const OklabSpace& o, const Vec3& lab);

struct GamutScale {
  float d, l, a, b;
};
// How far out a linear colour of the space lies (d <= 1 inside), with its capped Oklab L and its a, b.
std::optional<GamutScale> gamut_scale(const OklabSpace& o, const Vec3& c);

// The fit into one target space from one source space (22 floats).
struct GamutFit {
  OklabSpace target;
  float reach = 1.05f;
  Vec3 luma{};

  // The parameters for fitting colours of space a into space b.
  static GamutFit create(Space a, Space b);
  // The knee's scale for this reach (the GPU block carries it; the CPU recomputes it).
  float scale() const;
  // luma (3), reach, scale, rgb_to_lms (9), lms_to_rgb (9).
  std::array<float, 23> gpu_block() const;
};

// The compression of a distance d for reach r (d <= threshold unchanged).
float gamut_compress_distance(float d, float reach);
Vec3 gamut_compress_color(const GamutFit& fit, const Vec3& c);
// The same fit of n colours in place; `scale` is fit.scale(), computed once by the caller.
void gamut_compress_colors(const GamutFit& fit, float scale, Vec3* c, size_t n);

struct SpaceConversion {
  GamutFit fit;
  Mat3 matrix{};
  Space from = Space::Srgb;
  Space to = Space::Srgb;
  float scale = 0.0f;  // fit.scale(), computed once

  static SpaceConversion create(Space from, Space to);
};
Vec4 convert_pixel_between_spaces(const SpaceConversion& conv, const Vec4& pixel);
// The same conversion of n pixels in place.
void convert_pixels_between_spaces(const SpaceConversion& conv, RgbaF32* px, size_t n);
// The same conversion straight to 16-bit samples, each the quantised value of the one above: the colour of
// pixel i goes to out[i * stride] and the two after it (alpha is the caller's).
void convert_pixels_to_16(const SpaceConversion& conv, const RgbaF32* px, size_t n, uint16_t* out, size_t stride);
// The same from 16-bit samples whose linear values `decode` gives (65536 entries, as decode16_fetch_table's).
void convert_samples_to_16(const SpaceConversion& conv, const float* decode, const Rgba16* px, size_t n,
                           uint16_t* out, size_t stride);

}  // namespace color
