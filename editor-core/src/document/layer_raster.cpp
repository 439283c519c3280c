/*
 * Hands out a layer's mask or pixels as one variant value and writes such a value back by id. On
 * the way back the variant's own type decides what is replaced.
 */
#include "document/layer_raster.h"

#include <utility>

std::optional<LayerRaster> clone_layer_raster_by_id(const Document& document, uint64_t layer_id, bool mask) {
  const Layer* l = document.layer_by_id(layer_id);
  if (!l) return std::nullopt;
  if (mask) {
    if (!l->mask) return std::nullopt;
    return LayerRaster{LayerRaster::Mask{*l->mask}};
  }
  const RasterRgba16* px = l->pixels();
  if (!px) return std::nullopt;
  return LayerRaster{LayerRaster::Pixels{*px, l->k_plane}};
}

void set_layer_raster_by_id(Document& document, uint64_t layer_id, LayerRaster raster) {
  Layer* l = document.layer_by_id(layer_id);
  if (!l) return;
  if (auto* m = std::get_if<LayerRaster::Mask>(&raster.v)) {
    l->mask = std::move(m->mask);
    return;
  }
  auto& px = std::get<LayerRaster::Pixels>(raster.v);
  l->kind = std::move(px.pixels);
  // Assigned even when absent, so a K plane the layer had before is removed.
  l->k_plane = std::move(px.k_plane);
}
