#pragma once
// Dust repair: each defect of the repair map is healed, cell by cell, from a nearby piece of the same scan in a
// square-root working encoding; the result is the sparse list of repaired pixels, never a new image.
#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "dust/dust_map.h"
#include "raster/raster.h"

namespace dust {

using Rgb = std::array<float, 3>;

struct Patch {
  uint32_t index = 0;  // y * w + x
  Rgb rgb{};
};

// Pixel index to its repaired (decoded) colour, private to one component's task.
using RepairedMap = std::unordered_map<uint32_t, Rgb>;

// The window of the image as a four-float raster of encoded values sqrt(c / peak) with alpha 1; repaired pixels
// replace the image's own. `pixels` holds the whole image of width w.
RasterRgbaF32 window_raster(std::span<const Rgb> pixels, uint64_t w, PixelRect window, const RepairedMap& repaired,
                            float peak);

// The patches of every component of the map, unsorted; components are repaired in parallel.
std::vector<Patch> repair_components(std::span<const Rgb> pixels, const DustMap& map, float peak);

// Detection then repair on a private pool of "dust-N" threads; the patches sorted by index, each index once.
// Empty when detection refuses the scan or finds nothing.
std::vector<Patch> repair_scan(std::span<const Rgb> pixels, std::span<const uint16_t> infrared, uint64_t w,
                               uint64_t h);

}  // namespace dust
