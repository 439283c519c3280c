#pragma once
// The displacement mesh a liquify session starts with: cols x rows nodes, row-major, node (i, j) at
// j * cols + i, each a displacement (dx, dy) in node units, all zero when made.
#include <cstdint>
#include <vector>

#include "base/result.h"

struct MeshOffset {
  float dx = 0.0f, dy = 0.0f;
};

enum class MeshError : uint8_t { TooLarge };

struct LiquifyMesh {
  uint64_t cols = 0, rows = 0;
  std::vector<MeshOffset> nodes;

  // Every node at (0, 0); a zero side gives no nodes but keeps both sides. TooLarge when cols x rows nodes do
  // not fit in the address range.
  static Result<LiquifyMesh, MeshError> make(uint64_t cols, uint64_t rows);
};
