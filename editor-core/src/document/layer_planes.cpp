#include "document/layer_planes.h"

bool install_layer_planes(std::vector<Layer>& layers, uint64_t id, RasterRgba16 pixels,
                          std::optional<RasterRgba16> k_plane, std::optional<RasterU16> mask) {
  for (Layer& l : layers) {
    if (l.id != id) continue;
    l.kind = std::move(pixels);
    if (k_plane) l.k_plane = std::move(k_plane);
    if (mask) l.mask = std::move(mask);
    return true;
  }
  return false;
}
