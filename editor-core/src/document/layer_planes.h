#pragma once
// Putting newly rendered planes into a layer found by id: the edits that render a whole layer elsewhere (a free
// transform, liquify) hand their result over here.
#include <cstdint>
#include <optional>
#include <vector>

#include "document/document.h"

// The layer with the id gets the pixels (it becomes a pixel layer) and, when given, the K plane and the mask.
// False, with the planes dropped, when no layer has the id.
bool install_layer_planes(std::vector<Layer>& layers, uint64_t id, RasterRgba16 pixels,
                          std::optional<RasterRgba16> k_plane, std::optional<RasterU16> mask);
