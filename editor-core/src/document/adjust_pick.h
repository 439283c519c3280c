#pragma once
// The levels and curves pickers on the canvas: the colours an adjustment layer's own levels and curves receive
// under a click, from the composite of the layers below it.
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "adjust/adjustments.h"
#include "document/document.h"
#include "raster/raster.h"

namespace adjust {

// Composites layers [0, end) of the document over a region (document coordinates) into an RGBA f32 raster of
// the document's size in its mode encoding; nothing on failure. The GPU composite serves this.
using RegionCompositor =
    std::function<std::optional<RasterRgbaF32>(const Document& document, size_t end, PixelRect region)>;

// Whether any layer shows a film scan, its own or an adjustment's.
bool document_shows_scan(const Document& document);

// The layer's settings with curves, levels and film at their defaults, adapted to the document and prepared for
// it; nothing when the index is past the layers or the layer is not an adjustment layer.
std::optional<Prepared> prepare_pick_adjustment(const Document& document, size_t layer_index);

// The adjusted colours of the disc of `radius` around (x, y); nothing when the layer is not an adjustment layer
// or the composite failed, an empty list outside the document.
std::optional<std::vector<std::array<float, 3>>> apply_adjustments_to_composite(const Document& document,
                                                                               size_t layer_index, float x, float y,
                                                                               uint32_t radius,
                                                                               const RegionCompositor& composite);

}  // namespace adjust
