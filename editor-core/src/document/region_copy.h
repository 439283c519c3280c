#pragma once
// The composite of all layers over a rectangle, for the retouching tools that read every layer.
#include <optional>

#include "document/composite.h"
#include "raster/raster.h"

// A raster of the document's size holding the composite over every 1024 x 1024 block the rectangle meets
// (transparent elsewhere), sharing the merged view's tiles; nothing when the composite fails.
std::optional<RasterRgba16> copy_region_raster(const Document& document, PixelRect rect,
                                               const DocumentCompositor& composite);
