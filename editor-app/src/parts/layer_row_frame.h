#pragma once
// The layer row the layers panel has just drawn, for the rows a feature keeps under it (a film conversion's):
// the panel names the layer here, then draws the panels at "layers/under-row". Set only while it draws them;
// empty otherwise.
#include <cstddef>
#include <optional>
#include <span>

namespace feature {

struct LayerRowFrame {
  std::optional<size_t> index;
  // Each layer's group, as the panel's rows were laid out from.
  std::span<const std::optional<size_t>> parents;
};

}  // namespace feature
