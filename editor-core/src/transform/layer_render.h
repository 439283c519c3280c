#pragma once
// A layer after a free transform, rendered from the pieces the transform lifted at its start: the moving
// pixels over what stays, the K plane the same way, the mask moved along, and, while one channel is shown, the
// other channels given back. Inputs share tiles and are consumed; untouched tiles stay shared.
#include <array>
#include <optional>
#include <utility>

#include "raster/raster.h"
#include "transform/free_transform.h"

namespace transform {

struct TransformRenderInput {
  RasterRgba16 lifted;  // the moving part, full resolution
  RasterRgba16 base;    // what stays
  // The K plane split the same way (lifted, base); present when the layer's K plane moves.
  std::optional<std::pair<RasterRgba16, RasterRgba16>> k;
  std::optional<RasterU16> mask;         // moved with the pixels when present
  std::optional<RasterRgba16> unchanged;  // the pixels before, when one channel is shown
  std::array<bool, 3> channels{true, true, true};  // which colour channels the transform may change
  PixelRect bounds{};                               // of the lifted content
  TransformParams params;
};

struct TransformPlanes {
  RasterRgba16 pixels;
  std::optional<RasterRgba16> k_plane;  // exactly when the input had the K pair
  std::optional<RasterU16> mask;        // exactly when the input had a mask
};

TransformPlanes render_transformed_layer(TransformRenderInput input);

// The K plane's pieces at both sizes: (lifted, base) at full size, then at the reduced size.
struct KSplit {
  RasterRgba16 lifted_full, base_full, lifted_reduced, base_reduced;
};
// With all channels shown the plane is split by the coverage like the pixels (no coverage: all of it lifts,
// the base is transparent); with the K channel shown alone the base is the plane moved toward `fill_level` by
// the coverage. A coverage plane of another size counts as none.
KSplit split_k_planes(const RasterRgba16& full, const RasterRgba16& reduced, const RasterU16* coverage_full,
                      const RasterU16* coverage_reduced, bool all_channels, float fill_level);

// The colour channels whose flag is clear, and alpha, given back from `before` in every tile that is no longer
// shared with it.
void give_back_channels(RasterRgba16& pixels, const RasterRgba16& before, const std::array<bool, 3>& channels);

}  // namespace transform
