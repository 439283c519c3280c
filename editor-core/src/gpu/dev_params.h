#pragma once
// The parameter blocks of the development kernels whose values the development layer works out (lens, light,
// finish), member for member as each kernel declares its block (a nested block stands for its members in place),
// turned into the kernel's buffer with floats_of; and the block a list of floats holds, for the passes that pick
// their kernel's variant from it.
#include <array>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "gpu/dev_constants.h"
#include "gpu/gamut_block.h"

namespace gpu {

// The block at the start of a list of floats; none when the list is shorter than the block.
template <class P>
std::optional<P> block_of(const std::vector<float>& v) {
  static_assert(std::is_trivially_copyable_v<P> && sizeof(P) % sizeof(float) == 0);
  if (v.size() * sizeof(float) < sizeof(P)) return std::nullopt;
  P p;
  std::memcpy(&p, v.data(), sizeof(P));
  return p;
}

// "lens": the part's size, the frame's centre in the part and its half diagonal; the manual distortion, the fill
// that keeps its border in the frame and the manual red and blue scales; the measured lateral colour (a constant,
// linear and square term in the square of the radius, for red and for blue); the profile's switch, the pixel
// radius in the profile's units and the reach of its tables (distortion by radius, then colour and gain by the
// distorted radius), each table of table_size entries.
struct LensParams {
  float part_width, part_height;
  float centre_x, centre_y, half_diagonal;
  float distortion, distortion_fit;
  float red_scale, fill;
  float red_fit0, blue_fit0;
  float profile_on, profile_radius, distortion_reach, colour_reach, table_size;
  float red_fit1, red_fit2, blue_fit1, blue_fit2;
  float blue_scale;
};

// "light": one of the profile's hue and saturation tables: its switch, divisions, whether it is read on
// sRGB-encoded values, and where its entries start in the maps.
struct LightTable {
  float on, hues, sats, vals, srgb, offset;
};

// "light": the frame's size, the gain and vignetting (about the whole frame's centre in the frame, by its half
// diagonal), the fade of light near clipping; the camera matrix, the two tables, the stops and level planes'
// switches with their floor and middle grey; the camera's channel gains and root terms; where each channel
// clips; the masks' local plane and white-balance grid, and their highlights' area plane.
struct LightParams {
  float width, height, gain, vignette;
  float centre_x, centre_y, vignette_radius, fade;
  std::array<float, 9> to_prophoto;
  LightTable profile, look;
  float stops_on, level_on, stops_floor, log2_middle_gray;
  std::array<float, 3> gains;
  std::array<float, 9> root;
  float roots_on;
  std::array<float, 3> clip;
  float local_on, grid_steps, grid_reach;
  float area_on, area_highlights;
  // The way to white near this clipping level, made on the light's colour (0: not here, by the pass after it).
  float near_clip;
};

// "finish": a hue band's or the look's rendering's entry at one hue (every 10 degrees): hue shift (degrees),
// chroma factor and lightness factor.
struct FinishHueEdit {
  float hue_shift, chroma, lightness;
};
// "finish": what the print's toning adds to Oklab a, b and L at one step of lightness.
struct FinishToning {
  float a, b, lightness;
};

// "finish": the whites and blacks (switch, gain, black point, lift); black and white; the colour controls (switch,
// chroma, nature, vibrance, the bands); ProPhoto's Oklab matrices; the matrix to the document's space and the
// gamut fit into it; the space's curve (0 sRGB's, 1 a gamma) and gamma; the look's rendering (switch, chroma gain
// by lightness, chroma knee, lightness taken by chroma, the table by hue); the masks' plane with the whites and
// blacks they add to, the part's offset in the input; the print's toning.
struct FinishParams {
  float ends_on, ends_gain, ends_black, ends_lift;
  float unused;
  float mono;
  float palette_on, chroma, nature, vibrance, bands_on;
  std::array<FinishHueEdit, 8> bands;
  std::array<float, 9> palette_to_lms, palette_from_lms;
  std::array<float, 9> to_space;
  GamutFitBlock fit;
  float curve_is_gamma, gamma;
  float rendering_on;
  std::array<float, 11> chroma_gain;
  float knee_start, knee_end, lightness_from_chroma;
  std::array<FinishHueEdit, 36> hues;
  float masks_on, whites, blacks;
  float part_x, part_y;
  float toning_on;
  std::array<FinishToning, dev_constants::TONING_STEPS> toning;
};

}  // namespace gpu
