#pragma once
// The merged image the selection tools work on, for a frame's context.
#include <cstdint>
#include <optional>

#include "host/feature.h"
#include "raster/raster.h"

// The active document's composite as RGB of its space at about w x h: the canvas's composite read back when it
// is current, else composited on the CPU (when no view has been made, as in a window without a GPU) and
// resampled to that size. Nothing without a document or when neither can be had.
std::optional<RasterRgbaF32> tool_composite(const feature::Context& cx, uint64_t w, uint64_t h);
