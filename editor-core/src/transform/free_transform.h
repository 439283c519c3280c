#pragma once
// The free transform of layer pixels: lifting the selected part of a layer, filling restricted channels, the
// bounds of what was lifted, and rendering the lifted pixels moved, scaled and rotated over the rest. Results
// share every tile they do not change with their inputs; inputs are never modified.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "raster/raster.h"

namespace transform {

// The one record of a free transform, for the renderers, the tool and the points that follow it. Forward:
// p' = pivot + offset + R(angle) * diag(scale) * (p - pivot), in pixels of the rasters passed; with y downwards
// a positive angle turns clockwise on screen. The pivot is the centre of the content when the tool starts.
struct TransformParams {
  float pivot_x = 0, pivot_y = 0;
  float offset_x = 0, offset_y = 0;
  float scale_x = 1, scale_y = 1;
  float angle = 0;

  bool operator==(const TransformParams&) const = default;
  // No move, unit scales, no turn (the pivot does not count).
  bool is_identity() const { return offset_x == 0 && offset_y == 0 && scale_x == 1 && scale_y == 1 && angle == 0; }
  // Where a point goes.
  std::pair<float, float> map(float x, float y) const;
  // The same transform in a copy scaled by `s` (the reduced copy): pivot and offset scaled, the rest kept.
  TransformParams scaled(float s) const;
};

// Whole-pixel offsets when the transform is a plain move: unit scales, angle 0, offsets within 0.0001 of whole
// numbers (NaN is never a move).
std::optional<std::pair<int64_t, int64_t>> integer_move(const TransformParams& t);

// Sub-samples per axis of the general path: ceil(1 / smallest |scale|) within 1..4, so only shrinking
// supersamples.
uint64_t subsamples_per_axis(const TransformParams& t);

// (lifted, rest): the covered part of the pixels (alpha times coverage) and what remains (alpha times
// 1 - coverage). A coverage plane of another size lifts nothing.
std::pair<RasterRgba16, RasterRgba16> lift_selection(const RasterRgba16& raster, const RasterU16& coverage);

// The flagged colour channels moved towards `colour` by the coverage (1 everywhere without a plane, or with a
// plane of another size); alpha untouched. Tiles without coverage, and tiles reached after a stop, stay shared.
RasterRgba16 prepare_tiles(const RasterRgba16& raster, const RasterU16* coverage, const std::array<float, 3>& colour,
                           const std::array<bool, 3>& channels);

// Bounds of the pixels whose alpha exceeds 0.5 / 255; (max, max, 0, 0) when there is none.
PixelRect opaque_bounds(const RasterRgba16& raster);

// The lifted source inside `content`, transformed and composed source-over on the background; a raster of the
// background's size. Tiles outside the destination stay shared with the background.
RasterRgba16 resample_raster(const RasterRgba16& source, const PixelRect& content, const RasterRgba16& background,
                             const TransformParams& transform);

// A mask moved with the pixels; outside the input it reveals (65535). Tiles reached after a stop stay 65535.
RasterU16 apply_layer_transform(const RasterU16& plane, const TransformParams& transform);

}  // namespace transform
