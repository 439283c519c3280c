#pragma once
// The parameter blocks of the composite and display kernels, member for member as each kernel declares its
// block (a nested block stands for its members in place), turned into the kernel's buffer with floats_of.
#include <array>

namespace gpu {

// The document's mode and space as these kernels read them: 1 when the space is sRGB, the mode's block for
// (mode, space), then the block of RGB in sRGB (each block as `mode::gpu_block` makes it); cmp_scan's whole block.
struct DocumentModeBlock {
  float space_is_srgb;
  std::array<float, 20> doc_space;
  std::array<float, 20> srgb_space;
};

// The selection view of an adjustment's qualifier: its nine values, the power of its space's curve (0 for
// sRGB's), the matrix from that space to linear sRGB by rows, and 1 when the space is sRGB.
struct KeyViewBlock {
  float on, hue, hue_width, chroma_from, chroma_to, lum_from, lum_to, soft, invert;
  float curve;
  std::array<float, 9> to_srgb;
  float is_srgb;
};

// cmp_put: a source over nothing.
struct PutParams {
  float opacity;
};

// cmp_over: flags 1 own mask, 2 clip base image, 4 clip base mask, 8 alpha plane, 16 pass-through mix.
struct OverParams {
  float blend_mode, opacity, flags;
};

// cmp_clip
struct ClipParams {
  float has_mask;
};

// cmp_klane
struct KLaneParams {
  float has_k_plane;
};

// cmp_adjust's fixed head: flags as cmp_over's, with 8 a film's toned backdrop and 16 the K lane; `on` the
// prepared adjustment's parts. A KeyViewBlock follows when the layer shows what it selects (its bit in `on`).
struct AdjustParams {
  float blend_mode, opacity, flags, on;
  float contrast_slope, highlights, shadows, whites, blacks, vibrance, saturation;
  float grade_size, grade_mix;
  float exposure_steps, curve_steps;  // the entries of the exposure and tone tables less one
  DocumentModeBlock spaces;
};

// cmp_to_rgb
struct ToRgbParams {
  std::array<float, 20> doc_space;
};

// cmp_cmyk: the nodes of the grid along each of its four sides.
struct CmykParams {
  float grid_size;
};

}  // namespace gpu
