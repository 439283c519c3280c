#pragma once
// Healing from an offset: the pixels of a weighted area are replaced by source pixels moved by the offset, with
// the image-minus-source difference along the area's border spread over it by the membrane.
#include <optional>
#include <span>

#include "base/result.h"
#include "heal/heal_steps.h"
#include "heal/refusal.h"
#include "raster/raster.h"

// A cell is healed when its weight is above 0.001. `rect` must lie inside `image`, `weights` must hold its
// w * h cells and every weight must be a number; otherwise nothing changes and the call is refused.
Result<void, Refusal> heal_from_offset(RasterRgba16& target, const RasterRgba16& image, PixelRect rect,
                                       std::span<const float> weights, std::optional<SourceOffset> offset,
                                       bool composite_over);
