/*
 * Saves rectangles of mesh nodes and grows such a save as further areas are touched. Both calls
 * clip the rectangle to the mesh first, and a merge builds its larger region with mesh_region_copy
 * before laying the saved nodes over it.
 */
#include "liquify/mesh_region.h"

#include <algorithm>

namespace liquify {
namespace {

MeshRect clip(const LiquifyMesh& mesh, MeshRect r) {
  r.x1 = std::min(r.x1, mesh.cols);
  r.y1 = std::min(r.y1, mesh.rows);
  // The ends are clipped before the starts, so a rectangle outside the mesh turns empty, not
  // inverted: with 10 columns, 12..15 becomes 10..10.
  r.x0 = std::min(r.x0, r.x1);
  r.y0 = std::min(r.y0, r.y1);
  return r;
}

uint64_t area(const MeshRect& r) { return r.empty() ? 0 : (r.x1 - r.x0) * (r.y1 - r.y0); }

}  // namespace

Result<MeshRegion, LiquifyError> mesh_region_copy(const LiquifyMesh& mesh, MeshRect rect) {
  if (!mesh_valid(mesh)) return fail(LiquifyError::BadMesh);
  MeshRegion out;
  out.rect = clip(mesh, rect);
  if (out.rect.empty()) return out;
  const uint64_t w = out.rect.x1 - out.rect.x0;
  out.nodes.reserve(static_cast<size_t>(area(out.rect)));
  for (uint64_t y = out.rect.y0; y < out.rect.y1; ++y) {
    const auto row = mesh.nodes.begin() + static_cast<ptrdiff_t>(y * mesh.cols + out.rect.x0);
    out.nodes.insert(out.nodes.end(), row, row + static_cast<ptrdiff_t>(w));
  }
  return out;
}

// Saved nodes win over the mesh. Added nodes are taken as they stand at the call, so to keep their
// earlier state, merge before changing them.
Result<MeshRegion, LiquifyError> mesh_region_merge(const LiquifyMesh& mesh, const std::optional<MeshRegion>& saved,
                                                   MeshRect rect) {
  if (!mesh_valid(mesh)) return fail(LiquifyError::BadMesh);
  const MeshRect r = clip(mesh, rect);
  if (!saved || saved->rect.empty() || saved->nodes.empty()) return mesh_region_copy(mesh, r);
  const MeshRect& s = saved->rect;
  // The bounds are tested before area(s), whose product then cannot overflow in a valid mesh.
  if (s.x1 > mesh.cols || s.y1 > mesh.rows || saved->nodes.size() != area(s)) return fail(LiquifyError::BadRegion);
  if (r.empty() || (r.x0 >= s.x0 && r.y0 >= s.y0 && r.x1 <= s.x1 && r.y1 <= s.y1)) return *saved;
  // The union is the bounding box of both: saved columns 2..5 and new 4..8 give 2..8, with columns
  // 2 to 4 from the save and 5 to 7 from the mesh on the saved rows.
  const MeshRect u{std::min(r.x0, s.x0), std::min(r.y0, s.y0), std::max(r.x1, s.x1), std::max(r.y1, s.y1)};
  Result<MeshRegion, LiquifyError> grown = mesh_region_copy(mesh, u);
  if (!grown) return grown;
  const uint64_t gw = u.x1 - u.x0, sw = s.x1 - s.x0;
  for (uint64_t y = s.y0; y < s.y1; ++y)
    std::copy_n(saved->nodes.begin() + static_cast<ptrdiff_t>((y - s.y0) * sw), sw,
                grown->nodes.begin() + static_cast<ptrdiff_t>((y - u.y0) * gw + (s.x0 - u.x0)));
  return grown;
}

}  // namespace liquify
