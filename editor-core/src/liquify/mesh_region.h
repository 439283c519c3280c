#pragma once
// Saved blocks of mesh nodes: what a stroke or a reset keeps so that it can be undone.
#include <optional>
#include <vector>

#include "base/result.h"
#include "liquify/liquify.h"

namespace liquify {

struct MeshRegion {
  MeshRect rect;                   // within the mesh, half-open
  std::vector<MeshOffset> nodes;  // (x1 - x0) x (y1 - y0) values, row by row
};

// The rectangle clipped to the mesh and a copy of its nodes. BadMesh for a mesh whose nodes do not match it.
Result<MeshRegion, LiquifyError> mesh_region_copy(const LiquifyMesh& mesh, MeshRect rect);

// Grows a stroke's saved region so that it covers rect too: earlier saved values win where both hold a node,
// the mesh's current values fill the rest. BadMesh as above; BadRegion for a saved region that does not fit the
// mesh or whose nodes do not match its rectangle.
Result<MeshRegion, LiquifyError> mesh_region_merge(const LiquifyMesh& mesh, const std::optional<MeshRegion>& saved,
                                                   MeshRect rect);

}  // namespace liquify
