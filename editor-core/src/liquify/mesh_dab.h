#pragma once
// One liquify dab on the displacement mesh, and the bilinear read of the mesh every step uses.
#include <optional>
#include <span>

#include "base/result.h"
#include "liquify/liquify.h"

namespace liquify {

// Bilinear displacement at (u, v) in node units, clamped to the mesh (NaN reads as 0). The nodes must hold
// cols x rows values with cols and rows above 0.
MeshOffset sample_mesh(std::span<const MeshOffset> nodes, uint64_t cols, uint64_t rows, float u, float v);

// Changes the nodes within radius (at least 1) of (cx, cy), all in node units; the strength is held to 0..1.
// Gives the rectangle of nodes it rewrote, or none when the dab misses the mesh. NotFinite or BadMesh for bad
// input, with the mesh unchanged.
Result<std::optional<MeshRect>, LiquifyError> liquify_dab(LiquifyMesh& mesh, LiquifyMode mode, float cx, float cy,
                                                          float move_x, float move_y, float radius,
                                                          float strength);

}  // namespace liquify
