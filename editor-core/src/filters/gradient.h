#pragma once
// Colour gradients: the stop lists and their evaluation, the process-wide sRGB encode table, and the tile
// kernels that lay a gradient over a layer's pixels, its K plane or its mask.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "color/color.h"
#include "color/mode.h"
#include "raster/raster.h"

struct ColorStop {
  float position = 0.0f;                 // 0 at the start of the ramp, 1 at its end
  std::array<float, 3> color{};          // sRGB-encoded red, green, blue
  float midpoint = 0.5f;                 // where between this stop and the next the mix reaches one half
  friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

struct OpacityStop {
  float position = 0.0f;
  float opacity = 1.0f;
  float midpoint = 0.5f;
  friend bool operator==(const OpacityStop&, const OpacityStop&) = default;
};

// How two colour stops mix: 0 in OKLab, 1 in linear light, 2 (and any other value) the stored sRGB values.
enum class GradientInterp : uint8_t { Perceptual = 0, Linear = 1, Classic = 2 };

struct Gradient {
  std::vector<ColorStop> color_stops;
  std::vector<OpacityStop> opacity_stops;
  uint8_t interp = 0;  // a GradientInterp value

  // a to b, opaque, mixed perceptually.
  static Gradient two_colors(const std::array<float, 3>& a, const std::array<float, 3>& b);
  // Positions, colours and opacities clamped to 0..1, midpoints to 0.05..0.95, both lists stably sorted by
  // position; an empty list gets one default stop.
  Gradient normalized() const;
  // sRGB red, green, blue and opacity at position t. Both lists must be non-empty (normalise first).
  std::array<float, 4> color_at(float t) const;

  friend bool operator==(const Gradient&, const Gradient&) = default;
};

enum class GradientShape : uint8_t { Linear = 0, Radial = 1, Angle = 2, Reflected = 3, Diamond = 4 };

struct GradientGeometry {
  float start_x = 0.0f, start_y = 0.0f;  // pixels of the raster being rendered
  float end_x = 0.0f, end_y = 0.0f;
  float ratio = 1.0f;                    // perpendicular semi-axis of Radial and Diamond, read as max(ratio, 0.01)
  GradientShape shape = GradientShape::Linear;
  bool reverse = false;

  // The gradient parameter 0..1 at the centre of pixel (x, y).
  float t_at(uint64_t x, uint64_t y) const;
  // t_at of the pixels x0..x1-1 of row y into out[0..x1-x0), the same values computed a row at a time.
  void t_row(uint64_t y, uint64_t x0, uint64_t x1, float* out) const;
};

struct GradientStyle {
  float opacity = 1.0f;
  uint8_t blend = 0;          // blend mode number 0..25
  bool transparency = true;   // opacity stops used (consumed when the tables are built)
  bool dither = true;
};

// Four tables sampled at t = i / 4095, each exactly 4096 entries.
struct GradientTables {
  std::vector<std::array<float, 3>> colors;  // in the document mode's channel values
  std::vector<float> luma;                   // 0.2126 R + 0.7152 G + 0.0722 B of the sRGB colours
  std::vector<float> alpha;                  // opacity, or 1 everywhere without transparency
  std::optional<std::vector<float>> k;       // CMYK documents only: the black light value 1 - K
};

namespace gradient {

inline constexpr size_t TABLE_SIZE = 4096;

// Entry i (0..4095) is the sRGB encoding of i / 4096; entry 4096 is 0.99999994. Built once.
const std::array<float, 4097>& srgb_encode_table();
// Linear light to sRGB through the table, x clamped to 0..1.
float srgb_encode(float x);

// color_at at the 4096 positions i / 4095 of an already normalised gradient.
std::vector<std::array<float, 4>> gradient_color_table(const Gradient& g);
// The colours' first three values converted into the document mode's channel values (CMYK: the light
// values 1 - C, 1 - M, 1 - Y through the built-in profile).
std::vector<std::array<float, 3>> colors_to_mode(std::span<const std::array<float, 4>> colors, Mode mode,
                                                 Space space);
// The black light value 1 - K of each colour (CMYK documents' K table).
std::vector<float> colors_to_k_light(std::span<const std::array<float, 4>> colors, Space space);
// luma and alpha tables of sRGB colours.
std::vector<float> luma_table(std::span<const std::array<float, 4>> colors);
std::vector<float> alpha_table(std::span<const std::array<float, 4>> colors, bool transparency);

// Dither noise of pixel (x, y) on the full-size lattice, in [-1/255, 1/255).
float dither_noise(uint64_t x, uint64_t y, float render_scale);

// The tile kernels. Each returns a list of the input's length in which every entry is either the input tile
// itself (shared) or a new tile holding a copy with the covered pixels rendered. The selection, when given,
// must have the target's size (otherwise it is not used).
std::vector<Tile<Rgba16>> render_pixels(const std::vector<Tile<Rgba16>>& tiles, uint64_t width, uint64_t height,
                                        uint64_t tiles_x, const GradientStyle& style, const RasterU16* selection,
                                        const GradientGeometry& geometry, const GradientTables& tables,
                                        float render_scale);
std::vector<Tile<Rgba16>> render_k_plane(const std::vector<Tile<Rgba16>>& tiles, uint64_t width, uint64_t height,
                                         uint64_t tiles_x, const GradientStyle& style, const RasterU16* selection,
                                         const GradientGeometry& geometry, const GradientTables& tables,
                                         float render_scale);
std::vector<Tile<uint16_t>> render_mask(const std::vector<Tile<uint16_t>>& tiles, uint64_t width, uint64_t height,
                                        uint64_t tiles_x, const GradientStyle& style, const RasterU16* selection,
                                        const GradientGeometry& geometry, const GradientTables& tables,
                                        float render_scale);

}  // namespace gradient
