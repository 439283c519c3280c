#include "selection/liquify_mesh.h"

#include <limits>

Result<LiquifyMesh, MeshError> LiquifyMesh::make(uint64_t cols, uint64_t rows) {
  // The node count must not wrap, nor exceed what one vector can hold.
  if (cols != 0 && rows > std::numeric_limits<size_t>::max() / sizeof(MeshOffset) / cols) return fail(MeshError::TooLarge);
  LiquifyMesh m;
  m.cols = cols;
  m.rows = rows;
  m.nodes.assign(static_cast<size_t>(cols * rows), MeshOffset{});
  return m;
}
