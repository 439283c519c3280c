#pragma once
// Applying Refine Edge: the pass's result written into a copy of the selection's coverage plane and, when it
// carries decontaminated colours, into a copy of the layer's pixels. Only the tiles the result's rectangle
// meets are copied; the others stay shared with the document and its undo steps.
#include <optional>
#include <span>

#include "raster/raster.h"
#include "selection/refine_edge.h"

struct RefineApplied {
  RasterU16 coverage;
  std::optional<RasterRgba16> pixels;  // present when the result has colours and a layer was given
};

// Runs the pass and writes its result. None, with nothing changed anywhere, when the pass gives none (sizes
// differ, non-finite settings, nothing to refine), when the layer's size differs from the coverage's, or when
// the calling thread's job was stopped: the caller then keeps its document and selection and records no step.
std::optional<RefineApplied> apply_refine_edge(const RasterRgbaF32& picture, const RasterU16& coverage,
                                               const RasterRgba16* layer, std::span<const RefineStroke> strokes,
                                               const RefineSettings& settings);
std::optional<RefineApplied> apply_refine_edge(const RasterRgba16& picture, const RasterU16& coverage,
                                               const RasterRgba16* layer, std::span<const RefineStroke> strokes,
                                               const RefineSettings& settings);

// The result written into a copy of `coverage` (tiles outside its rectangle shared). None when the result's
// buffer does not cover its rectangle.
std::optional<RasterU16> refined_coverage(const RasterU16& coverage, const RefineResult& result);
