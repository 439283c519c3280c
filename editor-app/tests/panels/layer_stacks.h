#pragma once
// Small layer stacks for the layers panel's tests: pixel layers, groups and adjustment layers by id and parent,
// bottom of the stack first.
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"

namespace stacks {

inline Layer pixels(uint64_t id, std::optional<uint64_t> parent = std::nullopt, uint64_t side = 8) {
  Layer l;
  l.id = id;
  l.name = "Layer " + std::to_string(id);
  l.parent = parent;
  l.kind = RasterRgba16::filled_rgba16(side, side, Rgba16{20000, 30000, 40000, 65535});
  return l;
}

inline Layer group(uint64_t id, std::optional<uint64_t> parent = std::nullopt, bool collapsed = false) {
  Layer l;
  l.id = id;
  l.name = "Group " + std::to_string(id);
  l.parent = parent;
  l.kind = Group{true, collapsed};
  return l;
}

inline Layer adjustment(uint64_t id, std::optional<uint64_t> parent = std::nullopt) {
  Layer l;
  l.id = id;
  l.name = "Adjust " + std::to_string(id);
  l.parent = parent;
  l.kind = Adjustments{};
  return l;
}

inline Document document(std::vector<Layer> layers, uint64_t side = 8) {
  Document d;
  d.width = d.height = side;
  uint64_t next = 1;
  for (const Layer& l : layers) next = std::max(next, l.id + 1);
  d.layers = std::move(layers);
  d.next_id = next;
  d.active = d.layers.empty() ? 0 : d.layers.size() - 1;
  return d;
}

// Bottom to top: background 1; pixel 4 inside group 3 inside group 2; pixel 5 on top.
inline Document nested() {
  return document({pixels(1), pixels(4, 3), group(3, 2), group(2), pixels(5)});
}

}  // namespace stacks
