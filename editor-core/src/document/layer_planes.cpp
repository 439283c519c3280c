/*
 * Finds a layer by id and moves computed planes into it, with the pixels always replaced and the
 * optional planes only when given.
 */
#include "document/layer_planes.h"

#include <algorithm>
#include <utility>

bool install_layer_planes(std::vector<Layer>& layers, uint64_t layer_id, LayerPlanes planes) {
  auto it = std::find_if(layers.begin(), layers.end(), [layer_id](const Layer& l) { return l.id == layer_id; });
  if (it == layers.end()) return false;
  it->kind = std::move(planes.pixels);
  if (planes.k_plane) it->k_plane = std::move(planes.k_plane);
  if (planes.mask) it->mask = std::move(planes.mask);
  return true;
}
