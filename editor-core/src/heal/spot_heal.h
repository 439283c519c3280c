#pragma once
// Spot healing: the area a stroke painted is healed from a nearby place whose surroundings match the stroke's,
// found by a search in 24 directions on samples of the ring around the area.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "heal/heal_steps.h"
#include "heal/polyline.h"
#include "raster/raster.h"

// The weights of the heal rectangle from the dabs (radius r, hardness 0..0.99), times the selection when given.
std::vector<float> spot_heal_mask(PixelRect rect, std::span<const Point2> dabs, float r, float hardness,
                                  const RasterU16* selection);

struct SpotHealResult {
  PixelRect rect;
  std::optional<SourceOffset> offset;  // none: filled from the area's own border
};

// The rectangle changed, or nothing when the stroke is refused: no point, an image under 3 pixels a side, a
// size, hardness or point that is not a finite number, a selection of another size, a rectangle without any
// cell inside the area or with every cell inside.
std::optional<SpotHealResult> spot_heal(RasterRgba16& target, const RasterRgba16& image,
                                        std::span<const Point2> stroke, float size, float hardness,
                                        bool composite_over, const RasterU16* selection);
