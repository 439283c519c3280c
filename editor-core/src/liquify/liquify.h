#pragma once
// Shared words of the liquify module: the dab modes, rectangles of mesh nodes and the ways a call refuses its
// input. The mesh itself is selection/liquify_mesh.h.
#include <cstdint>

#include "raster/raster.h"
#include "selection/liquify_mesh.h"

namespace liquify {

enum class LiquifyMode : uint8_t { Push = 0, Bloat = 1, Pucker = 2, TwirlCw = 3, TwirlCcw = 4, Reconstruct = 5 };

// A stored option above 5 is used as Reconstruct.
inline LiquifyMode liquify_mode_from(uint64_t stored) {
  return stored >= 5 ? LiquifyMode::Reconstruct : static_cast<LiquifyMode>(stored);
}

// Node coordinates, half-open, like a pixel rectangle.
using MeshRect = PixelRect;

enum class LiquifyError : uint8_t {
  NotFinite,     // a NaN or infinite centre, movement, radius or strength
  BadMesh,       // a mesh without columns or rows, or whose node list does not hold cols x rows nodes
  BadRegion,     // a saved region whose node list does not match its rectangle or that lies outside the mesh
  SizeMismatch,  // rasters or planes that must share a size and do not
};

// True when the mesh has columns and rows and exactly cols x rows nodes.
inline bool mesh_valid(const LiquifyMesh& m) {
  return m.cols > 0 && m.rows > 0 && m.rows <= UINT64_MAX / m.cols && m.nodes.size() == m.cols * m.rows;
}

// A displacement counts as zero when both parts are below 0.0001 in size.
inline bool offset_zero(const MeshOffset& d) { return std::fabs(d.dx) < 0.0001f && std::fabs(d.dy) < 0.0001f; }

}  // namespace liquify
