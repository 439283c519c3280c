#pragma once
// The planes of content-aware fill: bounds of a plane's non-zero samples, the chamfer distance of a byte grid,
// the sampling band chosen from the hole's size and shape, and the strokes painted on the sampling area.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/raster.h"

namespace fill {

inline constexpr float FMAX = 3.4028235e38f;

std::optional<PixelRect> mask_bounds(const RasterU16& plane);

// Distance (1 along edges, 1.4142135 across corners) of every cell to the nearest non-zero cell; FMAX where
// there is none.
std::vector<float> chamfer_distance(const std::vector<uint8_t>& grid, uint64_t w, uint64_t h);

// Band around the hole at scale s (s times document pixels); an empty plane for an empty hole, or for a hole
// with no pixel outside it near enough. A negative or undefined scale, or memory that cannot be had, gives
// nothing.
std::optional<RasterU16> auto_sampling_area(const RasterU16& hole, float s);

struct SamplingStroke {
  std::vector<std::array<float, 2>> points;  // document pixels, in the order painted
  float radius = 0.0f;                       // document pixels
  bool take_away = false;
};

// Paints each stroke's discs into the plane in order: 65535, or 0 for a take-away stroke.
void paint_sampling_strokes(RasterU16& plane, const std::vector<SamplingStroke>& strokes, float s);

}  // namespace fill
