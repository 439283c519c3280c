#pragma once
// Finished full-size planes of one layer (a liquify or a free transform rendered at full resolution) put into
// the document: the one place that swaps a layer's rasters for computed ones.
#include <cstdint>
#include <optional>
#include <vector>

#include "document/document.h"

struct LayerPlanes {
  RasterRgba16 pixels;
  std::optional<RasterRgba16> k_plane;  // replaces the layer's K plane when given; otherwise it stays
  std::optional<RasterU16> mask;        // replaces the layer's mask when given; otherwise it stays
};

// The layer with the id gets the planes (it becomes a pixel layer holding `pixels`); true when one had the id.
// Without such a layer the planes are dropped and nothing changes.
bool install_layer_planes(std::vector<Layer>& layers, uint64_t layer_id, LayerPlanes planes);
