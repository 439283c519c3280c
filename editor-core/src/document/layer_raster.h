#pragma once
// A layer's pixels or mask taken out of a document's layers and put back, by layer id, for the filters and the
// previews that replace them. Tiles are shared both ways; nothing is copied.
#include <cstdint>
#include <optional>

#include "document/document.h"
#include "filters/filter_preview.h"

// With `mask`: the layer's mask (the layer must have one); without: the pixels and K plane of a pixel layer.
// None for a missing id or a layer of the wrong kind.
std::optional<LayerRaster> clone_layer_raster_by_id(const Document& document, uint64_t layer_id, bool mask);
// A Mask replaces the layer's mask; Pixels replace its pixels (the layer becomes a pixel layer) and its K plane
// (present or absent as given). Nothing else of the layer changes; a missing id changes nothing.
void set_layer_raster_by_id(Document& document, uint64_t layer_id, LayerRaster raster);
